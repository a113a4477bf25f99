// This computer's identity: the key read once and kept, a failed read kept for nothing, and which phones
// were paired with the key.
#include <gtest/gtest.h>

#include "FernLatchMenu/Services/LocalIdentity.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Platform/Base64.h"
#include "Platform/SecureFile.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;

TEST(LocalIdentityTests, TheKeyIsReadOnceAndKeptAndAFailedReadIsTriedAgain) {
    testing::MenuHome home;
    const KeyVault vault(home.folders().support);
    fs::create_directories(vault.filePath().parent_path());
    platform::SecureFile::writeAtomically(vault.filePath(), toBytes("short"));
    const LocalIdentity identity(vault);
    EXPECT_THROW(identity.key(), KeyVaultError);

    fs::remove(vault.filePath());
    const std::string first = identity.publicKeyBase64();
    EXPECT_EQ(first, platform::base64Encode(vault.loadOrCreate().publicKey().raw())) << "the stored key";

    // Changed under the running program, the key file changes nothing until the next start.
    vault.wipe();
    platform::SecureFile::writeAtomically(vault.filePath(), toBytes("short"));
    EXPECT_EQ(identity.publicKeyBase64(), first);
}

TEST(LocalIdentityTests, APhoneIsPairedWithThisKeyWhenItNamesItOrNoKey) {
    PeerRecord phone;
    EXPECT_TRUE(LocalIdentity::pairedWith(phone, "own")) << "paired before phones named the key";
    phone.self_pubkey = "own";
    EXPECT_TRUE(LocalIdentity::pairedWith(phone, "own"));
    phone.self_pubkey = "other";
    EXPECT_FALSE(LocalIdentity::pairedWith(phone, "own"));
}

}  // namespace
}  // namespace fernlatch::menu
