#include "program_edge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "console.h"
#include "distinct_files.h"
#include "interrupts.h"
#include "output_file.h"
#include "recovery.h"

namespace seedbank {

namespace {

// The program program_main runs, whose usage a usage failure prints.
const program_description *running_program = nullptr;

// The three lines of an allocation that failed.
void print_fatal_lines(const char *error_text)
{
    std::fprintf(stderr, "Run-time error...\n");
    std::fprintf(stderr, "%s\n", error_text);
    std::fprintf(stderr, "...now exiting to system...\n");
}

// One line "PROGRAM: TEXT" on standard error, written at once, without
// taking a lock or allocating: it is written on the way out of a failing
// process.
void print_last_line(const char *text) noexcept
{
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%s: %s\n", program_invocation_short_name, text);
    if (length <= 0)
        return;
    std::size_t left = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    const char *at = line;
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

// What the program says of an exception that ended it.
const char *reason_of(const std::exception_ptr &thrown) noexcept
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc &) {
        return "out of memory";
    } catch (const std::exception &error) {
        // The exception lives as long as `thrown`.
        return error.what();
    } catch (...) {
    }
    return "unexpected failure";
}

// An exception that escaped (a thread's, or one thrown where none may be):
// the run ends as after a failure, without unwinding.
[[noreturn]] void end_on_terminate() noexcept
{
    remove_pending_temporaries();
    const std::exception_ptr thrown = std::current_exception();
    print_last_line(thrown ? reason_of(thrown) : "unexpected failure");
    _exit(1);
}

// An exception that reached the program's main.
int report_thrown(const std::exception_ptr &thrown)
{
    remove_pending_temporaries();
    std::fflush(stdout);
    std::fflush(failure_message_stream());
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason_of(thrown));
    return 1;
}

extern "C" void remove_temporaries_and_resend(int signal_number)
{
    const int saved_errno = errno;
    remove_pending_temporaries();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved_errno;
}

void remove_temporaries_at_exit()
{
    remove_pending_temporaries();
}

// Interrupts remove the temporary files first; an interrupt ignored by
// whoever started the program (nohup, a background job) stays ignored.
void handle_interrupts()
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction handling {};
        handling.sa_handler = remove_temporaries_and_resend;
        sigemptyset(&handling.sa_mask);
        for (int blocked : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&handling.sa_mask, blocked);
        sigaction(signal_number, &handling, nullptr);
    }
    for (int signal_number : {SIGPIPE, SIGXFSZ})
        std::signal(signal_number, SIG_IGN);
}

// A closed standard descriptor gets /dev/null opened the wrong way round in
// its place: it still fails every use as a closed one would, while no
// output file can be opened on it and receive the progress.
void fill_closed_standard_descriptors()
{
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int placeholder = open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != descriptor) {
            dup2(placeholder, descriptor);
            close(placeholder);
        }
    }
}

void print_commit_note(const std::string &note)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, note.c_str());
}

// SEEDBANK_LOCK_WAIT_SECONDS, when it is a whole number of seconds.
void apply_lock_wait_from_environment()
{
    const char *text = std::getenv("SEEDBANK_LOCK_WAIT_SECONDS");
    if (text == nullptr || *text == '\0' || std::strlen(text) > 9)
        return;
    long long seconds = 0;
    for (const char *digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return;
        seconds = seconds * 10 + (*digit - '0');
    }
    set_lock_wait(std::chrono::seconds(seconds));
}

// Why an earlier write to `stream` failed, once its errno is gone: a
// zero-length write still fails on a closed descriptor or a full device, a
// pipe or socket whose reader is gone reports an error when polled, and a
// file that reached the file size limit is past it.
int earlier_write_error(std::FILE *stream)
{
    const int descriptor = fileno(stream);
    if (descriptor < 0)
        return EBADF;
    if (write(descriptor, "", 0) < 0)
        return errno;
    pollfd probe{descriptor, POLLOUT, 0};
    if (poll(&probe, 1, 0) == 1 && (probe.revents & (POLLERR | POLLHUP)) != 0)
        return EPIPE;
    struct rlimit limit {};
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    if (position >= 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(position) >= limit.rlim_cur)
        return EFBIG;
    return EIO;
}

status commit_precondition()
{
    return progress_delivered();
}

}  // namespace

status progress_delivered()
{
    for (std::FILE *stream : {stdout, failure_message_stream()}) {
        errno = 0;
        const bool flushed = std::fflush(stream) == 0;
        const int flush_error = errno;
        if (flushed && std::ferror(stream) == 0)
            continue;
        const int error_number = !flushed && flush_error != 0 ? flush_error : earlier_write_error(stream);
        return failure{failure::kind::other, "standard output", std::strerror(error_number)};
    }
    return {};
}

void start_program()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    fill_closed_standard_descriptors();
    handle_interrupts();
    std::atexit(remove_temporaries_at_exit);
    std::set_terminate(end_on_terminate);
    set_commit_reporter(print_commit_note);
    apply_lock_wait_from_environment();
    set_commit_precondition(commit_precondition);
}

int program_main(const program_description &program, int argc, char **argv, int (*body)(const command_line &line))
{
    // Each progress line reaches a pipe when it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    running_program = &program;
    try {
        const command_line line = parse_command_line(program, argc, argv);
        if (line.outcome != command_outcome::run)
            return finish_early(program, line);
        start_program();
        return body(line);
    } catch (...) {
        return report_thrown(std::current_exception());
    }
}

status prepare_files(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                     bool same_name_replaces)
{
    std::vector<std::string> files = inputs;
    files.insert(files.end(), outputs.begin(), outputs.end());
    if (status recovered = recover_directories_of(files); !recovered)
        return recovered;
    return check_outputs_apart(inputs, outputs, same_name_replaces);
}

int report_failure(const failure &error)
{
    // Standard output unless -q silenced the progress: this line reports a
    // failure, so it is printed either way.
    if (error.what == failure::kind::cannot_open)
        std::fprintf(failure_message_stream(), "Can't open output file %s\n", error.file.c_str());
    std::fflush(stdout);
    std::fflush(failure_message_stream());
    switch (error.what) {
    case failure::kind::argument:
    case failure::kind::schedule:
    case failure::kind::seedling_list:
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.reason.c_str());
        break;
    case failure::kind::usage: {
        const char *name = running_program != nullptr ? running_program->name.c_str() : program_invocation_short_name;
        if (!error.reason.empty())
            std::fprintf(stderr, "%s: %s\n", name, error.reason.c_str());
        if (running_program != nullptr)
            std::fputs(running_program->usage.c_str(), stderr);
        break;
    }
    case failure::kind::out_of_memory:
        print_fatal_lines(error.reason.c_str());
        break;
    case failure::kind::cannot_open:
    case failure::kind::other:
    case failure::kind::not_a_seed_map:
        std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, error.file.c_str(), error.reason.c_str());
        break;
    case failure::kind::beyond_limit:
        if (error.file.empty())
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.reason.c_str());
        else
            std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, error.file.c_str(),
                         error.reason.c_str());
        break;
    }
    return 1;
}

void fatal_error(const char *error_text)
{
    print_fatal_lines(error_text);
    std::exit(1);
}

}  // namespace seedbank
