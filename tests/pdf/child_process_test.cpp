// The time limit of a program that talks with us: it starts again with each new piece of work.

#include "pdf/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace orvanta;

namespace {

// Counts each NUL-ended message the program writes as a new piece of work.
class CountingConversation final : public ChildConversation {
public:
    std::string opening() override { return {}; }
    std::string take(std::string_view bytes) override
    {
        for (char const c : bytes)
            pieces_ += c == '\0' ? 1 : 0;
        return {};
    }
    bool over() const override { return false; }
    std::size_t pieces_of_work() const override { return pieces_; }

private:
    std::size_t pieces_ = 0;
};

TEST(ChildProcessTest, TheTimeLimitGuardsEachPieceOfWorkNotTheWholeRun)
{
    struct Case {
        char const* name;
        std::string script;
        ChildOutcome::Ending ending;
    };
    std::vector<Case> const cases{
        // Four pieces a second apart: twice the limit in all, never the limit without progress.
        {"progress all along", "for i in 1 2 3 4; do sleep 1; printf 'p\\0' >&4; done; exit 0",
         ChildOutcome::Ending::Exited},
        {"one piece, then nothing", "printf 'p\\0' >&4; sleep 30", ChildOutcome::Ending::TimedOut},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CountingConversation conversation;
        auto const started = std::chrono::steady_clock::now();
        auto const outcome =
            run_child_process("/bin/bash", {"-c", c.script}, std::chrono::seconds(2), {}, &conversation);
        auto const took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        EXPECT_EQ(outcome->ending, c.ending);
        EXPECT_LT(took, std::chrono::seconds(20));
        if (c.ending == ChildOutcome::Ending::Exited) {
            EXPECT_EQ(outcome->code, 0);
            EXPECT_GE(took, std::chrono::seconds(4));
        }
    }
}

} // namespace
