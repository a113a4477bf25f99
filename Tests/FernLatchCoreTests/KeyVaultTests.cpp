/*
 * Tests pin down how KeyVault keeps one 32-byte X25519 private key in a file under the data home.
 * Each test runs against its own temporary home from the fixture. Constructing a vault touches no
 * file, and loadOrCreate either reads the stored key or creates the folder and the key file. Every
 * failure is checked by its error case and exact message, and most failure tests also check that
 * the disk is left as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FernLatchCore/KeyVault.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"

namespace fernlatch {
namespace {

using testing::entriesOf;
using testing::modeOf;
using testing::UmaskScope;

namespace fs = std::filesystem;
using platform::SecureFile;
using platform::X25519PrivateKey;

// Each test gets a fresh TempHome, and folder and keyFile are the paths the default vault is
// expected to use, built from home.dataHome().
class KeyVaultTests : public ::testing::Test {
protected:
    testing::TempHome home;
    fs::path folder = home.dataHome() / "FernLatch";
    fs::path keyFile = folder / "noise_static.bin";
};

TEST_F(KeyVaultTests, DefaultVaultLivesInTheProgramFolderOfTheDataHome) {
    KeyVault vault;
    // The fixture spells the folder name as a literal, so this check and the next tie that literal
    // to defaultDirectoryName.
    EXPECT_EQ(vault.storeDir(), home.dataHome() / KeyVault::defaultDirectoryName);
    EXPECT_EQ(vault.filePath(), keyFile);
    EXPECT_FALSE(fs::exists(home.dataHome())) << "constructing a vault touches no file";
}

TEST_F(KeyVaultTests, FreshHomeCreatesAPrivateFolderAndKeyFileAndLaterCallsReturnTheSameKey) {
    // A permissive umask must not leak into the modes.
    UmaskScope permissive(0);
    // With umask 0, the 0700 and 0600 modes below can only come from modes the vault sets itself.
    X25519PrivateKey first = KeyVault().loadOrCreate();

    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(keyFile), 0600u);
    // The folder holds exactly the key file, so no temporary file is left behind after the atomic
    // write.
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"noise_static.bin"});
    Bytes stored = SecureFile::readAll(keyFile);
    EXPECT_EQ(stored, Bytes(first.raw().begin(), first.raw().end()));

    // A new vault object holds no cached state, so this key must come from the file.
    X25519PrivateKey second = KeyVault().loadOrCreate();
    EXPECT_EQ(second.raw(), first.raw());
    EXPECT_EQ(second.publicKey(), first.publicKey());
    EXPECT_EQ(SecureFile::readAll(keyFile), stored);
}

TEST_F(KeyVaultTests, KeyFileOfAnyOtherLengthIsRefusedAndLeftAsItWas) {
    // The lengths are one short, one long and empty. Each round overwrites the last one's file,
    // and the message quotes the length, for example "wrong length 31 (want 32)".
    for (std::size_t length : {31, 33, 0}) {
        SCOPED_TRACE(length);
        Bytes content(length, 0xa5);
        SecureFile::writeAtomically(keyFile, content);

        testing::expectError<KeyVaultError>([] { KeyVault().loadOrCreate(); }, KeyVaultErrorCase::malformedKeyMaterial,
                                            "stored key has wrong length " + std::to_string(length) + " (want 32)");
        EXPECT_EQ(SecureFile::readAll(keyFile), content);
        EXPECT_EQ(entriesOf(folder), std::set<std::string>{"noise_static.bin"});
    }
}

TEST_F(KeyVaultTests, KeyPathThatCannotBeReadIsAReadFailureAndIsNotReplaced) {
    // A folder in the key's place cannot be read as a file, even by root.
    fs::create_directories(keyFile);
    testing::expectError<KeyVaultError>([] { KeyVault().loadOrCreate(); }, KeyVaultErrorCase::read,
                                        "vault read failed: cannot read " + keyFile.string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(keyFile));
}

TEST_F(KeyVaultTests, ExistingFolderKeepsItsMode) {
    fs::create_directories(folder);
    // The vault leaves an existing folder's 0755 mode alone but still makes the key file 0600.
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    KeyVault().loadOrCreate();
    EXPECT_EQ(modeOf(folder), 0755u);
    EXPECT_EQ(modeOf(keyFile), 0600u);
}

TEST_F(KeyVaultTests, FolderThatCannotBeCreatedIsACreateDirectoryFailure) {
    fs::create_directories(home.dataHome());
    // A regular file sits where the folder should be, so creating the folder fails with "Not a
    // directory" and the file keeps its content.
    SecureFile::writeAtomically(folder, asBytes("not a folder"));
    testing::expectError<KeyVaultError>(
        [] { KeyVault().loadOrCreate(); }, KeyVaultErrorCase::createDirectory,
        "could not create vault directory: cannot create folder " + folder.string() + ": Not a directory");
    EXPECT_EQ(asText(SecureFile::readAll(folder)), "not a folder");
}

TEST_F(KeyVaultTests, FailedWriteLeavesNoFileAndTheNextCallStartsAgain) {
    // Every temporary name the write tries is taken.
    SecureFile::writeAtomically(folder / ".noise_static.bin.taken", asBytes("in the way"));
    // Every suffix is "taken", so each temporary name collides with the file above and the write
    // fails with "File exists".
    platform::detail::setTemporarySuffixSourceForTesting([] { return std::string("taken"); });
    testing::expectError<KeyVaultError>([] { KeyVault().loadOrCreate(); }, KeyVaultErrorCase::write,
                                        "vault write failed: cannot write " + keyFile.string() + ": File exists");
    // An empty function restores normal suffixes. Without this reset, the second call below would
    // fail the same way.
    platform::detail::setTemporarySuffixSourceForTesting({});
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{".noise_static.bin.taken"});

    const X25519PrivateKey key = KeyVault().loadOrCreate();
    EXPECT_EQ(SecureFile::readAll(keyFile), Bytes(key.raw().begin(), key.raw().end()));
}

TEST_F(KeyVaultTests, ALinkInTheKeysPlaceIsRefusedAndLeftAsItIs) {
    const fs::path elsewhere = home.root() / "elsewhere.bin";
    // Both a dangling link and a link to a valid 32-byte file are refused. The loop clears the
    // folder and the target first so the rounds do not interfere.
    for (bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a key file");
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove(elsewhere);
        if (!dangling) SecureFile::writeAtomically(elsewhere, Bytes(32, 0x41));
        fs::create_symlink(elsewhere, keyFile);

        testing::expectError<KeyVaultError>(
            [] { KeyVault().loadOrCreate(); }, KeyVaultErrorCase::read,
            "vault read failed: cannot read " + keyFile.string() + ": it is a symbolic link");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(keyFile)));
        EXPECT_EQ(fs::read_symlink(keyFile), elsewhere);
        EXPECT_EQ(fs::exists(elsewhere), !dangling);
    }
}

TEST_F(KeyVaultTests, AKeyFileOthersCanReadIsMadePrivateAndSaysSo) {
    const X25519PrivateKey stored = KeyVault().loadOrCreate();
    // Mode 0644 lets group and others read the file, and the next load must tighten it to 0600 and
    // log one line.
    fs::permissions(keyFile, fs::perms(0644), fs::perm_options::replace);
    testing::LogCapture log;
    EXPECT_EQ(KeyVault().loadOrCreate().raw(), stored.raw());
    EXPECT_EQ(modeOf(keyFile), 0600u);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"the key file was readable by others; it is private now: " + keyFile.string()});

    EXPECT_EQ(KeyVault().loadOrCreate().raw(), stored.raw());
    EXPECT_EQ(log.lines().size(), 1u) << "a private key file is read without a word";
}

TEST_F(KeyVaultTests, WipeRemovesTheKeySoTheNextCallMakesANewOne) {
    KeyVault vault;
    // Wiping when no key file exists must not throw.
    vault.wipe();  // no file yet: nothing to do
    X25519PrivateKey first = vault.loadOrCreate();
    vault.wipe();
    EXPECT_FALSE(fs::exists(keyFile));
    vault.wipe();
    EXPECT_NE(vault.loadOrCreate().raw(), first.raw());
}

TEST_F(KeyVaultTests, ConcurrentFirstCallsAgreeOnOneKey) {
    // Eight threads each use their own vault on an empty home. The inner scope joins the jthreads
    // before the file is read, and every caller must have returned the bytes now on disk.
    constexpr int callers = 8;
    std::vector<platform::X25519Raw> keys(callers);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&keys, i] { keys[static_cast<std::size_t>(i)] = KeyVault().loadOrCreate().raw(); });
        }
    }
    Bytes stored = SecureFile::readAll(keyFile);
    for (const auto& key : keys) EXPECT_EQ(Bytes(key.begin(), key.end()), stored);
}

}  // namespace
}  // namespace fernlatch
