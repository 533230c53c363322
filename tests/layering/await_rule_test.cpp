/*
 * Checks the rule twice: on short snippets with known outcomes, then on the project's own folders
 * below QUILLORA_SOURCE_DIR. A snippet passes when it gives one failure holding the expected text,
 * or none where that text is empty. The second test joins all failures into one message, so a
 * single run shows each place to change.
 */
#include "await_rule.h"

#include <gtest/gtest.h>

namespace {

struct AwaitCase {
    const char* name;
    const char* code;
    // What the failure must say; empty: the code keeps the rule.
    const char* expected;
};

// The bad snippets can stand in this folder, which the last test scans too, because string
// literals are blanked before the search.
const AwaitCase kCases[] = {
    {"a lambda that copies a string", "co_await LogExport::run(s, [to](QString) -> Task<QString> { co_return to; });",
     "a lambda that copies [to]"},
    {"a copy of everything", "co_await Worker::run([=] { return path; });", "a lambda that copies [=]"},
    {"a struct built in the call", "const bool ok = co_await store(Credentials{user, password});",
     "a braced temporary Credentials{...}"},
    {"a bare braced argument", "const bool ok = co_await store({user, password});", "a braced temporary {...}"},
    {"an awaiter built in place", "co_await Pending{this};", "a braced temporary Pending{...}"},
    {"a template built in place", "co_await RaceAwaiter<T>{race};", "a braced temporary RaceAwaiter<T>{...}"},
    {"on the next line", "x = 1;\nco_return co_await send(\n    Request{url});", "2: a braced temporary Request{"},
    {"references and this only", "co_await check([&] { return mounted; }, [this, &shown](int) {});", ""},
    {"the temporary named first", "Credentials c{user, password};\nconst bool ok = co_await store(c);", ""},
    {"a lambda body is its own statement",
     "enqueue([this, saved]() -> Task<> { const auto e = epoch_; co_await runLeave(); });", ""},
    {"a subscript", "co_await handlers[key](value);", ""},
    {"in a comment or a text", "co_await send(url); // not Request{url}\nlog(\"co_await f([x]{})\");", ""},
    {"a braced list after the await", "const auto r = co_await fetch();\nconst QStringList l{r};", ""},
};

TEST(AwaitRule, FindsTemporariesThatAFullExpressionWithCoAwaitDestroysTwice) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto failures = awaitRuleFailures("f.cpp", c.code);
        if (std::string(c.expected).empty()) {
            EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
        } else {
            // ASSERT leaves the whole test on a wrong count, so front() is not called on an empty
            // vector; the cases after it do not run.
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_NE(failures.front().find(c.expected), std::string::npos) << failures.front();
        }
    }
}

TEST(AwaitRule, TheSourcesKeepIt) {
    const std::filesystem::path root = QUILLORA_SOURCE_DIR;
    // Paths in the report are relative to root. A listed folder that does not exist makes the
    // directory iterator throw.
    const auto failures = awaitRuleFailures({root / "src", root / "tests", root / "bench", root / "tools"}, root);
    std::string all;
    for (const auto& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << all;
}

}  // namespace
