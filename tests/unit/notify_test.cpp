// Notify over a fake notification center and a main queue the test drains:
// what is posted, what is remembered and when, what is logged.

#include "common/notify.h"
#include "tests/fakes/fake_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fakes are new for each test, but what Notify remembers belongs to the process and outlives
// them. A test therefore has to set the status or message it depends on.
struct NotifyTest : ::testing::Test {
    CapturingLog log;
    CapturingNotify center;
    ManualMainQueue main;
};

// Runs first in a process that runs them all: the state never returns to absent.
TEST_F(NotifyTest, NothingIsKnownBeforeTheFirstAnswers) {
    // Unknown is a state of its own: nullopt here is different from false, which means an answer
    // came and it was no.
    EXPECT_EQ(Notify::isAllowed(), std::nullopt);
    EXPECT_EQ(Notify::lastMessage(), std::nullopt);
}

TEST_F(NotifyTest, EachShowPostsOneRequestWithAFreshIdentifier) {
    Notify::show("Vantorel", "Move failed: first");
    Notify::show("Vantorel", "Move to Space 3 failed: second");
    // Posted through the main queue, not assigned in place.
    EXPECT_EQ(Notify::lastMessage(), std::nullopt);

    // Both requests are already here although the main queue has not run.
    const auto requests = center.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The form of a random UUID in capitals: the third group starts with 4, the fourth with 8, 9,
    // A or B. The match covers the whole identifier, so extra characters fail.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const auto& r : requests) {
        EXPECT_TRUE(std::regex_match(r.identifier, uuid)) << r.identifier;
        EXPECT_EQ(r.title, "Vantorel");
    }
    EXPECT_NE(requests[0].identifier, requests[1].identifier);
    EXPECT_EQ(center.bodies(),
              (std::vector<std::string>{"Move failed: first", "Move to Space 3 failed: second"}));

    // Each call queues one task, and they run in order, so the second message is the one that
    // stays.
    EXPECT_EQ(main.drain(2), 2u);
    EXPECT_EQ(Notify::lastMessage(), "Move to Space 3 failed: second");
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(NotifyTest, EmptyBodyIsPostedAndRemembered) {
    // An empty body is a real message and must not be confused with having none, which would be
    // nullopt.
    Notify::show("Vantorel", "");
    main.drain(1);
    EXPECT_EQ(center.bodies(), (std::vector<std::string>{""}));
    EXPECT_EQ(Notify::lastMessage(), std::optional<std::string>(""));
}

// The request goes out on the caller's thread at once, even when notifications
// are off; only the remembered body waits for the main thread.
TEST_F(NotifyTest, ShowFromAnotherThreadPostsThereWhateverTheStatus) {
    center.status = Notify::kStatusDenied;
    Notify::refreshStatus();
    main.drain(1);
    ASSERT_EQ(Notify::isAllowed(), false);

    std::thread::id caller;
    std::thread worker([&] {
        caller = std::this_thread::get_id();
        Notify::show("Vantorel", "yabai stopped (exit 1). Restarting it.");
    });
    // Joining first makes it safe to read what the worker wrote, and proves the request was posted
    // without any help from the main queue.
    worker.join();
    ASSERT_EQ(center.requests().size(), 1u);
    EXPECT_EQ(center.requests()[0].thread, caller);
    // Compares with the new text and not with nullopt, since an earlier test in the same process
    // may have left a message behind.
    EXPECT_NE(Notify::lastMessage(), "yabai stopped (exit 1). Restarting it.");
    main.drain(1);
    EXPECT_EQ(Notify::lastMessage(), "yabai stopped (exit 1). Restarting it.");
}

TEST_F(NotifyTest, AddFailureIsLoggedAndTheBodyStillRemembered) {
    // The failure goes to the log and not to the caller. The body is remembered anyway, so the
    // menu can still show a message that could not be delivered.
    center.failAddWith("org.freedesktop.DBus.Error.ServiceUnknown: no server");
    Notify::show("Vantorel", "Grid move failed: gone");
    main.drain(1);
    EXPECT_THAT(log.lines(), ElementsAre("error general: notify add failed: "
                                         "org.freedesktop.DBus.Error.ServiceUnknown: no server"));
    EXPECT_EQ(Notify::lastMessage(), "Grid move failed: gone");
}

TEST_F(NotifyTest, AllowedExactlyForAuthorizedAndProvisional) {
    const std::vector<std::pair<int, bool>> table = {
        {Notify::kStatusNotDetermined, false}, {Notify::kStatusDenied, false},
        {Notify::kStatusAuthorized, true},     {Notify::kStatusProvisional, true},
        {Notify::kStatusEphemeral, false},
    };
    // Alternating values, so that a stale one cannot pass.
    for (const auto& [status, allowed] : table) {
        center.status = status;
        Notify::refreshStatus();
        // One refresh queues exactly one task, and the status changes when that task runs.
        EXPECT_EQ(main.drain(1), 1u);
        EXPECT_EQ(Notify::isAllowed(), allowed) << "status " << status;
    }
}

TEST_F(NotifyTest, RefreshLandsOnlyWhenTheMainQueueRuns) {
    // Lands a known "allowed" first, so that the later check can tell an old value that was kept
    // from one that was never set.
    center.status = Notify::kStatusAuthorized;
    Notify::refreshStatus();
    main.drain(1);
    center.status = Notify::kStatusDenied;
    Notify::refreshStatus();
    // The denial has been answered but still waits in the queue, so readers go on seeing the
    // earlier value.
    EXPECT_EQ(Notify::isAllowed(), true);
    main.drain(1);
    EXPECT_EQ(Notify::isAllowed(), false);
}

TEST_F(NotifyTest, AuthAnswerIsLoggedThenTheStatusRefreshed) {
    struct Case {
        bool grant;
        std::optional<std::string> error;
        int status;
        std::string line;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, Notify::kStatusAuthorized,
         "info general: notification auth granted=true err=nil", true},
        {false, "Notifications are not allowed for this application", Notify::kStatusDenied,
         "info general: notification auth granted=false err=Notifications are not allowed for this "
         "application",
         false},
    };
    for (const auto& c : cases) {
        // The log grows across the cases, so its length is noted here and the older lines are cut
        // off before comparing; otherwise the second case would also see the first one's line.
        const size_t logged = log.lines().size();
        center.grant = c.grant;
        center.failAuthWith(c.error);
        center.status = c.status;
        const int settingsBefore = center.settingsRequests.load();
        Notify::requestAuth();
        // The answer to the request triggers one status query by itself, before the main queue
        // runs. The new status still needs the drain below to become visible.
        EXPECT_EQ(center.settingsRequests.load(), settingsBefore + 1);
        auto lines = log.lines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(logged));
        EXPECT_THAT(lines, ElementsAre(c.line));
        main.drain(1);
        EXPECT_EQ(Notify::isAllowed(), c.allowed);
    }
    // One request per case, so handling an answer, even a refusal with an error, does not ask the
    // user again.
    EXPECT_EQ(center.authRequests.load(), 2);
}

} // namespace
} // namespace vantorel::test
