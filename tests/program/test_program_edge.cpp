// The program layer: every way out of a program leaves no temporary file
// behind and says why in one line; a commit fails while the progress
// printed so far could not be delivered.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "fixture_maps.h"
#include "output_file.h"
#include "program_edge.h"
#include "program_run.h"
#include "rows_on_thread.h"
#include "two_halves.h"

using namespace seedbank;

namespace {

struct child_end {
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string err;
};

// Runs `work` in a child process with its standard error captured; the
// child exits with 0 when `work` returns.
child_end in_child(const std::function<void()> &work)
{
    std::FILE *captured = std::tmpfile();
    EXPECT_NE(captured, nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fileno(captured), STDERR_FILENO);
        work();
        std::exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child_end end;
    if (WIFEXITED(status))
        end.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    std::rewind(captured);
    for (int c = std::fgetc(captured); c != EOF; c = std::fgetc(captured))
        end.err.push_back(static_cast<char>(c));
    std::fclose(captured);
    return end;
}

std::string program_line(const std::string &text)
{
    return std::string(program_invocation_short_name) + ": " + text + "\n";
}

// Opens `name` and writes to it; the output stays pending.
output_file pending_output(const std::string &name)
{
    outcome<output_file> file = open_output(name);
    if (!file)
        std::exit(report_failure(file.error()));
    std::fputs("new\n", file.value().stream());
    return std::move(file.value());
}

// ------------------------------------------------ exceptions in program_main

const program_description edge_program = {
    .name = "edge",
    .usage = "usage: edge\n",
    .synopsis = "",
    .description = "",
    .options = {help_option(), version_option()},
    .required_arguments = 0,
    .exit_status = "",
};

struct thrown_case {
    const char *name;
    void (*thrower)();
    const char *reported;
};

void PrintTo(const thrown_case &c, std::ostream *out)
{
    *out << c.name;
}

// The case the child's body throws (set before the fork).
const thrown_case *current_case = nullptr;
std::string scratch_output;

int throwing_body(const command_line &)
{
    output_file file = pending_output(scratch_output);
    current_case->thrower();
    return 0;
}

class ThrownOutOfTheBody : public ::testing::TestWithParam<thrown_case> {};

TEST_P(ThrownOutOfTheBody, EndsTheRunWithOneLineAndNoTemporaryFile)
{
    scratch_directory dir;
    write_file(dir / "out.txt", "old\n");
    const auto before = snapshot(dir.path());
    current_case = &GetParam();
    scratch_output = dir / "out.txt";
    const child_end end = in_child([] {
        char name[] = "edge";
        char *argv[] = {name, nullptr};
        std::exit(program_main(edge_program, 1, argv, throwing_body));
    });
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(end.err, program_line(GetParam().reported));
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThrownOutOfTheBody,
    ::testing::Values(thrown_case{"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory"},
                      thrown_case{"runtime_error", [] { throw std::runtime_error("the reason"); }, "the reason"},
                      thrown_case{"system_error",
                                  [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
                                  "thread: Resource temporarily unavailable"},
                      thrown_case{"not_an_exception", [] { throw 7; }, "unexpected failure"}));

// An exception that escapes a thread ends the run like one in the body,
// through std::terminate, instead of an abort with a core.
TEST(ProgramEdge, AnExceptionEscapingAThreadEndsTheRunCleanly)
{
    scratch_directory dir;
    write_file(dir / "out.txt", "old\n");
    const auto before = snapshot(dir.path());
    const std::string name = dir / "out.txt";
    const child_end end = in_child([&] {
        start_program();
        output_file file = pending_output(name);
        std::thread([] { throw std::bad_alloc(); }).join();
    });
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(end.err, program_line("out of memory"));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// exit() after a fatal error skips the owners' destructors.
TEST(ProgramEdge, AnExitThatSkipsTheDestructorsLeavesNoTemporaryFile)
{
    scratch_directory dir;
    write_file(dir / "out.txt", "old\n");
    const auto before = snapshot(dir.path());
    const std::string name = dir / "out.txt";
    const child_end end = in_child([&] {
        start_program();
        output_file file = pending_output(name);
        std::exit(1);
    });
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// ---------------------------------------- exceptions of threads that join

// The decoding runs on its own thread while the sink, on the calling thread,
// throws: the decoding is taken to its end and the exception reaches the
// caller, instead of std::terminate for a thread never joined.
TEST(ThreadsThatJoin, WhatTheSinkOfRowsOnAThreadThrowsReachesTheCaller)
{
    scratch_directory dir;
    write_seed_map_file(dir / "map.png", 300, 2000, [](int x, int y) { return (x + y) % 7; });
    for (const int throwing_row : {-1, 0, 1000}) {
        struct throwing_sink final : seed_map_row_sink {
            int throwing_row;
            explicit throwing_sink(int row) : throwing_row(row) {}
            void begin(int, int) override
            {
                if (throwing_row < 0)
                    throw std::bad_alloc();
            }
            void row(int y, const unsigned char *) override
            {
                if (y == throwing_row)
                    throw std::bad_alloc();
            }
        } sink(throwing_row);
        EXPECT_THROW(read_seed_map_rows_on_thread(dir / "map.png", sink), std::bad_alloc) << throwing_row;
    }
}

TEST(ThreadsThatJoin, WhatEitherHalfThrowsReachesTheCaller)
{
    for (const int throwing_first : {1, 51}) {
        const auto half = [throwing_first](int first, int last) {
            if (first == throwing_first)
                throw std::runtime_error("half " + std::to_string(first));
            return last - first;
        };
        EXPECT_THROW(summarize::over_two_halves(1, 100, half), std::runtime_error) << throwing_first;
    }
}

// ------------------------------------------------------------------ signals

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, RemovesTheTemporaryFilesAndEndsTheRunAsTheSignalWould)
{
    scratch_directory dir;
    write_file(dir / "out.txt", "old\n");
    const auto before = snapshot(dir.path());
    const std::string name = dir / "out.txt";
    const int signal_number = GetParam();
    const child_end end = in_child([&] {
        start_program();
        output_file file = pending_output(name);
        std::raise(signal_number);
        std::exit(0);
    });
    EXPECT_EQ(end.signal, signal_number);
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// nohup: a hangup ignored when the program started stays ignored.
TEST(ProgramEdge, AnInterruptIgnoredByTheCallerStaysIgnored)
{
    const child_end end = in_child([] {
        std::signal(SIGHUP, SIG_IGN);
        start_program();
        std::raise(SIGHUP);
    });
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(end.signal, 0);
}

// ------------------------------------------------------ the commit's check

enum class standard_output { broken_pipe, full_device, past_the_size_limit, closed, null_device };

struct progress_case {
    const char *name;
    standard_output kind;
    const char *reason;  // empty when the commit goes through
};

void PrintTo(const progress_case &c, std::ostream *out)
{
    *out << c.name;
}

void point_standard_output(standard_output kind)
{
    switch (kind) {
    case standard_output::broken_pipe: {
        int ends[2];
        if (pipe(ends) != 0)
            std::_Exit(99);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        break;
    }
    case standard_output::full_device:
    case standard_output::null_device: {
        const int device = open(kind == standard_output::full_device ? "/dev/full" : "/dev/null", O_WRONLY);
        dup2(device, STDOUT_FILENO);
        close(device);
        break;
    }
    case standard_output::past_the_size_limit: {
        // The progress goes on where the limit is reached; the outputs and
        // standard error stay far below it.
        std::FILE *file = std::tmpfile();
        if (file == nullptr)
            std::_Exit(99);
        dup2(fileno(file), STDOUT_FILENO);
        lseek(STDOUT_FILENO, 4096, SEEK_SET);
        const struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        break;
    }
    case standard_output::closed:
        close(STDOUT_FILENO);
        break;
    }
}

class ProgressBeforeTheCommit : public ::testing::TestWithParam<progress_case> {};

// The progress is flushed line by line, as the programs' line-buffered
// progress is: the write fails when the line is printed, long before the
// commit looks, and its errno is gone by then.
TEST_P(ProgressBeforeTheCommit, IsDeliveredOrTheCommitFails)
{
    scratch_directory dir;
    write_file(dir / "out.txt", "old\n");
    const auto before = snapshot(dir.path());
    const std::string name = dir / "out.txt";
    const standard_output kind = GetParam().kind;
    const child_end end = in_child([&] {
        point_standard_output(kind);
        start_program();
        output_file file = pending_output(name);
        std::printf("Writing ...\n");
        std::fflush(stdout);
        errno = 0;
        if (status closed = close_output(file); !closed)
            std::exit(report_failure(closed.error()));
        if (status committed = commit_output(file); !committed)
            std::exit(report_failure(committed.error()));
    });
    const std::string reason = GetParam().reason;
    if (reason.empty()) {
        EXPECT_EQ(end.exit_status, 0) << end.err;
        EXPECT_EQ(read_file(dir / "out.txt"), "new\n");
        EXPECT_EQ(snapshot(dir.path()).size(), 1u);
    } else {
        EXPECT_EQ(end.exit_status, 1);
        EXPECT_EQ(end.err, program_line("standard output: " + reason));
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBeforeTheCommit,
    ::testing::Values(progress_case{"broken_pipe", standard_output::broken_pipe, "Broken pipe"},
                      progress_case{"full_device", standard_output::full_device, "No space left on device"},
                      progress_case{"past_the_size_limit", standard_output::past_the_size_limit, "File too large"},
                      progress_case{"closed", standard_output::closed, "Bad file descriptor"},
                      progress_case{"null_device", standard_output::null_device, ""}));

// Once the outputs stand, progress that cannot be delivered changes nothing.
TEST(ProgramEdge, ProgressLostAfterTheCommitLeavesTheRunSuccessful)
{
    scratch_directory dir;
    const std::string name = dir / "out.txt";
    const child_end end = in_child([&] {
        point_standard_output(standard_output::broken_pipe);
        start_program();
        output_file file = pending_output(name);
        if (status closed = close_output(file); !closed)
            std::exit(report_failure(closed.error()));
        if (status committed = commit_output(file); !committed)
            std::exit(report_failure(committed.error()));
        std::printf("Done.\n");
        std::fflush(stdout);
    });
    EXPECT_EQ(end.exit_status, 0) << end.err;
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(read_file(dir / "out.txt"), "new\n");
}

}  // namespace
