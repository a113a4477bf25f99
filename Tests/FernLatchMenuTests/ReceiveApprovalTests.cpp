#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/ReceiveApproval.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "SupportQt/ManualClock.h"

namespace fernlatch::menu {
namespace {

using namespace std::chrono_literals;

// Shows nothing; notes each prompt as "<name> | <file> | <size>" and answers as the test says.
class ScriptedPrompt : public ApprovalPrompt {
public:
    void show(const Offer& offer, std::function<void(bool)> answer) override {
        EXPECT_FALSE(open) << "a second prompt while one is shown";
        shown.push_back(offer.peerName + " | " + offer.fileName + " | " + offer.sizeText.value_or("-"));
        answer_ = std::move(answer);
        open = true;
    }
    void close() override { open = false; }

    // The user's click; the callback stays callable, as a button of a closing panel may still be hit.
    void click(bool accept) { answer_(accept); }
    // The shown prompt's buttons, to be clicked once it has gone.
    std::function<void(bool)> buttons() const { return answer_; }

    std::vector<std::string> shown;
    bool open = false;

private:
    std::function<void(bool)> answer_;
};

class CountingSounds : public platform::SoundPlayer {
public:
    void play(platform::EventSound sound) override {
        EXPECT_EQ(sound, platform::EventSound::messageNewInstant);
        ++played;
    }
    int played = 0;
};

class ReceiveApprovalTests : public ::testing::Test {
protected:
    ReceiveApprovalTests() : approval_(*home_.preferences, prompt_, sounds_, clock_) {
        home_.preferences->askBeforeReceiving = true;
    }

    // Asks about one offer; its answer, once given, is under `name` in answers_ ("yes", "no").
    ReceiveApproval::Ticket offer(const std::string& name, const std::string& phone, const std::string& file = "a.jpg",
                                  std::int64_t size = 2'100'000) {
        return approval_.ask(phone, phone == "key-a" ? "Pixel" : "Galaxy", file, size, [this, name](bool accepted) {
            EXPECT_FALSE(answers_.contains(name)) << name << " answered twice";
            answers_[name] = accepted ? "yes" : "no";
        });
    }

    testing::MenuHome home_;
    ScriptedPrompt prompt_;
    CountingSounds sounds_;
    fernlatch::testing::ManualClock clock_;
    ReceiveApproval approval_;
    std::map<std::string, std::string> answers_;
};

TEST_F(ReceiveApprovalTests, WithAskingOffEveryOfferIsAcceptedAtOnce) {
    home_.preferences->askBeforeReceiving = false;
    offer("1", "key-a");
    offer("2", "key-b");
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"1", "yes"}, {"2", "yes"}}));
    EXPECT_TRUE(prompt_.shown.empty());
    EXPECT_EQ(sounds_.played, 0);
}

TEST_F(ReceiveApprovalTests, OnePromptAnswersEveryOfferOfItsPhoneAndAcceptingTrustsThePhoneForTwoMinutes) {
    offer("1", "key-a", "IMG_1.jpg");
    offer("2", "key-a", "IMG_2.jpg");
    offer("3", "key-a", "IMG_3.jpg");
    EXPECT_EQ(prompt_.shown, std::vector<std::string>{"Pixel | IMG_1.jpg | 2.1 MB"});
    EXPECT_EQ(sounds_.played, 1);
    EXPECT_TRUE(answers_.empty());

    clock_.advance(10s);
    prompt_.click(true);
    EXPECT_FALSE(prompt_.open);
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"1", "yes"}, {"2", "yes"}, {"3", "yes"}}));

    clock_.advance(119s);
    offer("4", "key-a");  // trusted: passing does not renew the trust
    clock_.advance(1s);
    offer("5", "key-a");
    EXPECT_EQ(answers_["4"], "yes");
    EXPECT_FALSE(answers_.contains("5"));
    EXPECT_EQ(prompt_.shown.size(), 2U);
}

TEST_F(ReceiveApprovalTests, ADeclineTrustsNothingAndALateClickChangesNothing) {
    offer("1", "key-a");
    prompt_.click(false);
    prompt_.click(true);
    clock_.advance(60s);  // the time-out of the answered prompt finds it gone
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"1", "no"}}));

    offer("2", "key-a");
    EXPECT_EQ(prompt_.shown.size(), 2U);
    EXPECT_TRUE(prompt_.open);
}

TEST_F(ReceiveApprovalTests, APromptNobodyAnswersDeclinesAfterFiftyFiveSeconds) {
    offer("1", "key-a");
    clock_.advance(54999ms);
    EXPECT_TRUE(answers_.empty());
    EXPECT_TRUE(prompt_.open);
    clock_.advance(1ms);
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"1", "no"}}));
    EXPECT_FALSE(prompt_.open);
    prompt_.click(true);
    EXPECT_EQ(answers_["1"], "no");
}

TEST_F(ReceiveApprovalTests, AnotherPhonesOfferWaitsItsTurnAndThenGetsItsOwnPrompt) {
    offer("a", "key-a", "a.jpg");
    clock_.advance(1s);
    offer("b", "key-b", "b.jpg");
    EXPECT_EQ(prompt_.shown, std::vector<std::string>{"Pixel | a.jpg | 2.1 MB"});

    prompt_.click(true);
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"a", "yes"}}));
    EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Pixel | a.jpg | 2.1 MB", "Galaxy | b.jpg | 2.1 MB"}));
    EXPECT_EQ(sounds_.played, 2);
    prompt_.click(false);
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"a", "yes"}, {"b", "no"}}));
}

TEST_F(ReceiveApprovalTests, TwoWaitingOffersOfOnePhoneShareItsTrustButNotItsDecline) {
    for (const bool accept : {true, false}) {
        answers_.clear();
        prompt_.shown.clear();
        clock_.advance(10min);  // no trust left from the round before
        offer("a", "key-a");
        offer("b1", "key-b", "1.jpg");
        offer("b2", "key-b", "2.jpg");
        prompt_.click(true);
        EXPECT_EQ(prompt_.shown.size(), 2U);
        prompt_.click(accept);
        if (accept) {
            EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"a", "yes"}, {"b1", "yes"}, {"b2", "yes"}}));
            EXPECT_EQ(prompt_.shown.size(), 2U) << "the second passes through the trust";
        } else {
            EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"a", "yes"}, {"b1", "no"}}));
            EXPECT_EQ(prompt_.shown.back(), "Galaxy | 2.jpg | 2.1 MB");
            prompt_.click(false);
        }
    }
}

TEST_F(ReceiveApprovalTests, AWaitingOfferIsNeverDeclinedUnaskedAndGetsFiftyFiveSecondsOfItsOwnPrompt) {
    offer("a", "key-a");
    clock_.advance(1s);
    offer("b", "key-b");
    clock_.advance(1s);
    offer("c", "key-c");
    clock_.advance(53s);  // a's prompt times out; b's turn comes
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"a", "no"}}));
    EXPECT_EQ(prompt_.shown.size(), 2U);
    clock_.advance(54s);  // c has waited 108 s behind the others' prompts
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"a", "no"}}));
    prompt_.click(true);
    EXPECT_EQ(answers_["b"], "yes");
    EXPECT_EQ(prompt_.shown.back(), "Galaxy | a.jpg | 2.1 MB") << "c's own prompt";
    clock_.advance(54999ms);
    EXPECT_FALSE(answers_.contains("c"));
    clock_.advance(1ms);
    EXPECT_EQ(answers_["c"], "no");
    EXPECT_EQ(prompt_.shown.size(), 3U);
    EXPECT_FALSE(prompt_.open);
}

TEST_F(ReceiveApprovalTests, AnOfferWhosePhoneWentIsDeclinedAndItsPromptClosesWithoutTrust) {
    const auto a1 = offer("a1", "key-a", "1.jpg");
    const auto a2 = offer("a2", "key-a", "2.jpg");
    const auto b = offer("b", "key-b", "b.jpg");
    const auto c = offer("c", "key-c", "c.jpg");

    // One of the prompt's two offers goes: the prompt stays for the other.
    approval_.withdraw(a1);
    EXPECT_EQ(answers_, (std::map<std::string, std::string>{{"a1", "no"}}));
    EXPECT_TRUE(prompt_.open);
    // A waiting offer goes without a prompt of its own.
    approval_.withdraw(c);
    EXPECT_EQ(answers_["c"], "no");
    // The last offer of the prompt goes: it closes, the next phone's prompt shows at once, and the
    // click on the closed prompt accepts nothing and trusts nothing.
    const auto gonePrompt = prompt_.buttons();
    approval_.withdraw(a2);
    EXPECT_EQ(answers_["a2"], "no");
    EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Pixel | 1.jpg | 2.1 MB", "Galaxy | b.jpg | 2.1 MB"}));
    gonePrompt(true);
    EXPECT_FALSE(answers_.contains("b"));
    prompt_.click(false);
    EXPECT_EQ(answers_["b"], "no");
    offer("a3", "key-a");
    EXPECT_FALSE(answers_.contains("a3")) << "the gone phone was trusted";
    EXPECT_EQ(prompt_.shown.size(), 3U);

    // Answered offers are not withdrawn again.
    approval_.withdraw(b);
    approval_.withdraw(a1);
    EXPECT_TRUE(prompt_.open);
    EXPECT_EQ(answers_.size(), 4U);
}

TEST_F(ReceiveApprovalTests, ThePromptShowsCleanedNamesAndNoSizeForAnEmptyFile) {
    approval_.ask("key-x", "  Evil\u202E\tphone ", "report\u202Efdp.exe", 0, [](bool) {});
    EXPECT_EQ(prompt_.shown, std::vector<std::string>{"Evil phone | reportfdp.exe | -"});
    prompt_.click(false);
    approval_.ask("key-x", "Pixel", "one.txt", 1, [](bool) {});
    EXPECT_EQ(prompt_.shown.back(), "Pixel | one.txt | 1 byte");
}

}  // namespace
}  // namespace fernlatch::menu
