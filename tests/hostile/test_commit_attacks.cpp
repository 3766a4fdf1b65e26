// Attacks on the commit of outputs, and faults in the middle of it.  Each
// row prepares a scratch tree (the directory the program works in, and a
// sibling "victim" directory that attacks aim at), runs one program, and
// looks at everything: the exit status (always 0 or 1, never a signal, an
// abort, SIGPIPE's 141 or SIGXFSZ's 153), the messages, and every file of
// the tree before and after, with its type, mode, owner and content.  No
// helper file (".seedbank...") may be left behind but those the row planted.
//
// The tests run as root; "the neighbour" is uid 65534, played with setpriv
// or by handing files over with lchown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture_maps.h"
#include "hostile_runs.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

// Address and leak sanitizers reserve terabytes of address space, so a
// limit on it (ulimit -v) stops a sanitized program before it starts: the
// rows that need such a limit are skipped in those builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limits_work = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_limits_work = false;
#else
constexpr bool address_space_limits_work = true;
#endif
#else
constexpr bool address_space_limits_work = true;
#endif

constexpr uid_t neighbour = 65534;
const char *const setpriv_exe = "/usr/bin/setpriv";
const char *const timeout_exe = "/usr/bin/timeout";
const char *const flock_exe = "/usr/bin/flock";

std::vector<std::string> as_neighbour(std::vector<std::string> command)
{
    std::vector<std::string> words = {setpriv_exe, "--reuid=65534", "--regid=65534", "--clear-groups"};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

// --- What a tree holds ---------------------------------------------------------

struct entry_state {
    std::string kind;  // file, dir, fifo, socket, block, char, or "-> target" for a link
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string content;  // of a regular file; a digest of a large one
    bool operator==(const entry_state &) const = default;
};

using tree = std::map<std::string, entry_state>;

std::string digest_of_file(const std::string &path, off_t size)
{
    if (size <= (1 << 20))
        return read_file(path);
    unsigned long long hash = 14695981039346656037ull;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "<unreadable>";
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        for (std::size_t i = 0; i < got; ++i)
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    std::fclose(file);
    return "<" + std::to_string(size) + " bytes, digest " + std::to_string(hash) + ">";
}

// Every entry below `directory`, without following links and without
// opening anything but regular files (a FIFO would block).
tree survey(const std::string &directory)
{
    tree entries;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(directory)) {
        const std::string path = entry.path().string();
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            continue;
        entry_state state;
        state.mode = status.st_mode & 07777;
        state.owner = status.st_uid;
        state.group = status.st_gid;
        if (S_ISREG(status.st_mode)) {
            state.kind = "file";
            state.content = digest_of_file(path, status.st_size);
        } else if (S_ISLNK(status.st_mode)) {
            state.kind = "-> " + fs::read_symlink(entry.path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            state.kind = "dir";
        } else if (S_ISFIFO(status.st_mode)) {
            state.kind = "fifo";
        } else if (S_ISSOCK(status.st_mode)) {
            state.kind = "socket";
        } else if (S_ISBLK(status.st_mode)) {
            state.kind = "block";
        } else {
            state.kind = "char";
        }
        entries[entry.path().lexically_relative(directory).string()] = state;
    }
    return entries;
}

std::string shown(const entry_state &state)
{
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(state.mode));
    return state.kind + " mode " + mode + " owner " + std::to_string(state.owner) + ":" + std::to_string(state.group) +
           " content \"" + state.content.substr(0, 80) + "\"";
}

bool is_helper(const std::string &path)
{
    return fs::path(path).filename().string().rfind(".seedbank", 0) == 0;
}

// Between `before` and `after`, exactly the files `written` were written
// (regular, not empty) and the entries `removed` went; nothing else changed.
void expect_tree(const tree &before, const tree &after, const std::set<std::string> &written,
                 const std::set<std::string> &removed = {})
{
    for (const auto &[name, was] : before) {
        const auto now = after.find(name);
        if (removed.count(name) != 0) {
            EXPECT_TRUE(now == after.end()) << "still there: " << name;
        } else if (now == after.end()) {
            ADD_FAILURE() << "removed: " << name << " (" << shown(was) << ")";
        } else if (written.count(name) == 0) {
            EXPECT_TRUE(now->second == was)
                << "changed: " << name << "\n  was " << shown(was) << "\n  now " << shown(now->second);
        }
    }
    for (const auto &[name, now] : after)
        if (before.count(name) == 0 && written.count(name) == 0)
            ADD_FAILURE() << "left behind: " << name << " (" << shown(now) << ")";
    for (const std::string &name : written) {
        const auto now = after.find(name);
        EXPECT_TRUE(now != after.end() && now->second.kind == "file" && !now->second.content.empty())
            << "not written: " << name;
    }
}

// --- The scene of an attack --------------------------------------------------------

// A scratch tree: "work", where the program runs, and "victim", a sibling
// with files of value.  The tree can be walked by the neighbour.  Programs
// started in the background (lock holders) are ended with the scene.
class scene {
public:
    scene()
    {
        chmod(root.path().c_str(), 0755);
        fs::create_directory(work);
        fs::create_directory(victim);
        write_file(victim + "/thesis.txt", "five years of work\n");
        write_file(victim + "/.profile", "PATH=/usr/bin:/bin\n");
    }
    ~scene()
    {
        for (pid_t holder : holders) {
            kill(-holder, SIGKILL);
            int status = 0;
            waitpid(holder, &status, 0);
        }
    }
    scene(const scene &) = delete;
    scene &operator=(const scene &) = delete;

    std::string at(const std::string &name) const { return work + "/" + name; }

    scratch_directory root;
    const std::string work = root / "work";
    const std::string victim = root / "victim";
    std::vector<pid_t> holders;
};

// Runs `command` in the background in a process group of its own, waits
// until it holds the lock of `locked`, and leaves it to the scene to end.
void hold_lock_in_background(scene &place, const std::vector<std::string> &command, const std::string &locked)
{
    std::fflush(nullptr);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        setsid();
        const int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, 0);
        dup2(null_device, 1);
        dup2(null_device, 2);
        std::vector<char *> argv;
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    place.holders.push_back(holder);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const program_result probe = run_program(flock_exe, {"-n", "-E", "75", locked, "true"}, place.work);
        if (probe.exit_status == 75)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the background lock on " << locked << " was never taken";
}

void hand_over(const std::string &path)
{
    ASSERT_EQ(lchown(path.c_str(), neighbour, neighbour), 0) << path;
}

void make_shared(const std::string &directory)
{
    ASSERT_EQ(chmod(directory.c_str(), 01777), 0);
}

ino_t inode_of(const std::string &path)
{
    struct stat status = {};
    lstat(path.c_str(), &status);
    return status.st_ino;
}

// Six maps of `label` of `side` x `side` pixels, full of seeds, so that
// every output of a year is large and depends on the maps.
void write_seeded_winter_inputs(const std::string &directory, const std::string &label, int side)
{
    int shift = 0;
    for (const std::string &name : winter_inputs(label)) {
        write_seed_map_file(directory + "/" + name, side, side,
                            [shift](int x, int y) { return (x * 7 + y * 13 + shift) % 40; });
        shift += 5;
    }
}

// Six empty maps of the full field.
void write_full_winter_inputs(const std::string &directory, const std::string &label)
{
    const std::vector<std::string> names = winter_inputs(label);
    write_empty_seed_map_file(directory + "/" + names[0]);
    for (std::size_t i = 1; i < names.size(); ++i)
        fs::copy_file(directory + "/" + names[0], directory + "/" + names[i]);
}

const std::string earlier_output = "written by an earlier run\n";

void write_earlier_outputs(const std::string &directory, const std::vector<std::string> &names)
{
    for (const std::string &name : names)
        write_file(directory + "/" + name, earlier_output);
}

// A year 1 -> 2 in "work", with the outputs of an earlier run in place.
void year_with_earlier_outputs(scene &place)
{
    write_small_winter_inputs(place.work, "1");
    write_earlier_outputs(place.work, winter_outputs("2"));
}

std::set<std::string> in_work(const std::vector<std::string> &names)
{
    std::set<std::string> paths;
    for (const std::string &name : names)
        paths.insert("work/" + name);
    return paths;
}

// --- Runs ------------------------------------------------------------------------

// `command` in "work", stopped after a minute should it hang.
program_result guarded(const scene &place, const std::vector<std::string> &command)
{
    std::vector<std::string> words = {"-k", "5", "60"};
    // The leak checker of a sanitised build cannot work under strace.
    if (!command.empty() && command.front() == STRACE_EXE)
        words.insert(words.end(), {"/usr/bin/env", "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0"});
    words.insert(words.end(), command.begin(), command.end());
    return run_program(timeout_exe, words, place.work);
}

// A shell `script` in "work", with $0, $1, ... set to `words`.
program_result shell(const scene &place, const std::string &script, const std::vector<std::string> &words)
{
    std::vector<std::string> arguments = {"/bin/sh", "-c", script};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return guarded(place, arguments);
}

using clock_type = std::chrono::steady_clock;

// A run that must end within `bound`, however its files are laid out.
program_result quick(const scene &place, const std::vector<std::string> &command, std::chrono::seconds bound)
{
    const auto start = clock_type::now();
    program_result result = guarded(place, command);
    EXPECT_LT(clock_type::now() - start, bound) << "the run took too long";
    return result;
}

// The calls of a traced run's first process, one per line, without the
// process id ("fsync(3</tmp/.../work>) = 0").
std::vector<std::string> calls_of_main_process(const std::string &trace)
{
    std::vector<std::string> calls;
    std::string main_process;
    for (const std::string &line : lines_of(read_file(trace))) {
        const std::string::size_type space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string process = line.substr(0, space);
        if (main_process.empty())
            main_process = process;
        // The process id is padded to a width of its own.
        const std::string::size_type call = line.find_first_not_of(' ', space);
        if (process == main_process && call != std::string::npos)
            calls.push_back(line.substr(call));
    }
    return calls;
}

bool is_call(const std::string &call, const std::string &name)
{
    return call.rfind(name + "(", 0) == 0;
}

// The argument text of a call, with the paths of one scene replaced by
// those of another and the files that capture the output by one name, to
// recognize the same call in two runs.
std::string call_in(const std::string &call, const std::string &from, const std::string &to)
{
    std::string text = call.substr(0, call.find(") = "));
    if (!from.empty())
        for (std::string::size_type at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    static const std::regex capture_file(R"(/seedbank-(out|err)-\w+)");
    return std::regex_replace(text, capture_file, "/$1");
}

const std::vector<std::string> year_command = {WINTER_EXE, "-j", "1", "1", "2"};

// Where a fault is injected: which of the year's calls of `syscall`,
// chosen from the calls of a traced year (in a scene prepared the same
// way), fails with `error`; with `from_then_on`, every later one too.
// With `strikes_before_the_lock`, the call comes before the commit locks
// the directory, and no file may move into place without a lock taken
// after it.
struct injection {
    std::string syscall;
    std::string error;
    // Picks the call from the traced calls (all of those traced by
    // traced_syscalls) and the directory's path; returns its index or -1.
    std::function<int(const std::vector<std::string> &calls, const std::string &directory)> pick;
    bool from_then_on = false;
    bool strikes_before_the_lock = false;
};

const char *const traced_syscalls = "trace=fsync,openat,renameat,renameat2,link,linkat,unlink,unlinkat,write";

// The index of the commit point: the removal of the primary record.
int commit_point(const std::vector<std::string> &calls)
{
    for (std::size_t i = 0; i < calls.size(); ++i)
        if ((is_call(calls[i], "unlinkat") || is_call(calls[i], "unlink")) &&
            calls[i].find(".journal\"") != std::string::npos && calls[i].find(") = 0") != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

bool syncs_directory(const std::string &call, const std::string &directory)
{
    return is_call(call, "fsync") && call.find("<" + directory + ">)") != std::string::npos;
}

bool opens_directory(const std::string &call, const std::string &directory)
{
    return is_call(call, "openat") && call.size() > directory.size() + 1 &&
           call.compare(call.size() - directory.size() - 2, directory.size() + 2, "<" + directory + ">") == 0;
}

// A directory fsync before the commit point: the first or the last.
injection directory_sync_fails(bool last)
{
    return {"fsync", "EIO", [last](const std::vector<std::string> &calls, const std::string &directory) {
                const int point = commit_point(calls);
                int chosen = -1;
                for (int i = 0; i < point; ++i)
                    if (syncs_directory(calls[static_cast<std::size_t>(i)], directory) && (last || chosen < 0))
                        chosen = i;
                return chosen;
            }};
}

// The last opening of the directory before the first file moves into
// place: the commit's, to lock it.
injection commit_cannot_open_directory(bool from_then_on)
{
    return {"openat", "EMFILE",
            [](const std::vector<std::string> &calls, const std::string &directory) {
                int chosen = -1;
                for (std::size_t i = 0; i < calls.size(); ++i) {
                    if (is_call(calls[i], "renameat") || is_call(calls[i], "renameat2"))
                        break;
                    if (opens_directory(calls[i], directory))
                        chosen = static_cast<int>(i);
                }
                return chosen;
            },
            from_then_on, true};
}

// The first progress line written after the commit point.
injection progress_fails_after_commit()
{
    return {"write", "EPIPE", [](const std::vector<std::string> &calls, const std::string &) {
                const int point = commit_point(calls);
                for (std::size_t i = static_cast<std::size_t>(std::max(point, 0)); point >= 0 && i < calls.size(); ++i)
                    if (is_call(calls[i], "write") &&
                        (calls[i].rfind("write(1<", 0) == 0 || calls[i].rfind("write(1,", 0) == 0))
                        return static_cast<int>(i);
                return -1;
            }};
}

// Traces the year in a scene prepared by `prepare`, then runs it in
// `place` with the chosen call failing, and checks that the fault struck
// that call.
program_result year_with_fault(const scene &place, void (*prepare)(scene &), const injection &fault)
{
    scene rehearsal;
    prepare(rehearsal);
    scratch_directory traces;
    std::vector<std::string> traced = {STRACE_EXE, "-f", "-qq", "-y", "-o", traces / "year", "-e", traced_syscalls};
    traced.insert(traced.end(), year_command.begin(), year_command.end());
    const program_result rehearsed = guarded(rehearsal, traced);
    EXPECT_EQ(rehearsed.exit_status, 0) << describe(rehearsed);
    const std::vector<std::string> calls = calls_of_main_process(traces / "year");
    const int chosen = fault.pick(calls, rehearsal.work);
    if (chosen < 0) {
        ADD_FAILURE() << "the traced year has no such " << fault.syscall << " call";
        return {};
    }
    int when = 0;
    for (int i = 0; i <= chosen; ++i)
        when += is_call(calls[static_cast<std::size_t>(i)], fault.syscall) ? 1 : 0;

    std::vector<std::string> injected = {STRACE_EXE,
                                         "-f",
                                         "-qq",
                                         "-y",
                                         "-o",
                                         traces / "fault",
                                         "-e",
                                         "trace=" + fault.syscall + ",flock,renameat",
                                         "-e",
                                         "inject=" + fault.syscall + ":error=" + fault.error +
                                             ":when=" + std::to_string(when) + (fault.from_then_on ? "+" : "")};
    injected.insert(injected.end(), year_command.begin(), year_command.end());
    program_result result = guarded(place, injected);

    const std::string expected =
        call_in(calls[static_cast<std::size_t>(chosen)], rehearsal.root.path(), place.root.path());
    bool struck = false, locked = false;
    for (const std::string &call : calls_of_main_process(traces / "fault")) {
        struck = struck || (call.find("(INJECTED)") != std::string::npos && call_in(call, "", "") == expected);
        if (struck && is_call(call, "flock") && call.find("<" + place.work + ">, LOCK_EX") != std::string::npos &&
            call.find(") = 0") != std::string::npos)
            locked = true;
        if (fault.strikes_before_the_lock && struck && is_call(call, "renameat")) {
            EXPECT_TRUE(locked) << "a file moved into place without the directory's lock: " << call;
        }
    }
    EXPECT_TRUE(struck) << "the fault did not strike " << calls[static_cast<std::size_t>(chosen)];
    return result;
}

// --- What a row expects -------------------------------------------------------------

using verdict = std::function<void(const scene &, const program_result &, const tree &before, const tree &after)>;

verdict both(verdict first, verdict second)
{
    return [first, second](const scene &place, const program_result &result, const tree &before, const tree &after) {
        first(place, result, before, after);
        second(place, result, before, after);
    };
}

// Standard error holds every one of `texts`.
verdict says(std::vector<std::string> texts)
{
    return [texts](const scene &, const program_result &result, const tree &, const tree &) {
        for (const std::string &text : texts)
            EXPECT_NE(result.err.find(text), std::string::npos) << "no \"" << text << "\"\n" << describe(result);
    };
}

// Standard error holds one of `texts` at least.
verdict says_one_of(std::vector<std::string> texts)
{
    return [texts](const scene &, const program_result &result, const tree &, const tree &) {
        const bool found = std::any_of(texts.begin(), texts.end(), [&](const std::string &text) {
            return result.err.find(text) != std::string::npos;
        });
        EXPECT_TRUE(found) << "none of the expected messages\n" << describe(result);
    };
}

// Exit status 1, `named` on standard error, and nothing in the tree changed.
verdict refused(const std::string &named)
{
    return [named](const scene &place, const program_result &result, const tree &before, const tree &after) {
        EXPECT_EQ(result.exit_status, 1) << describe(result);
        says({named})(place, result, before, after);
        expect_tree(before, after, {});
    };
}

// As refused(), and the output could not even be opened.
verdict refused_opening(const std::string &name)
{
    return both(refused(name), [name](const scene &, const program_result &result, const tree &, const tree &) {
        EXPECT_NE(result.out.find("Can't open output file " + name), std::string::npos) << describe(result);
    });
}

// Exit status 0, exactly `written` written and `removed` gone.
verdict committed(std::set<std::string> written, std::set<std::string> removed = {})
{
    return [written, removed](const scene &, const program_result &result, const tree &before, const tree &after) {
        EXPECT_EQ(result.exit_status, 0) << describe(result);
        expect_tree(before, after, written, removed);
    };
}

// Either committed(written), or exit status 1 with nothing changed and
// standard error holding `named_on_failure`.
verdict all_or_nothing(std::set<std::string> written, std::string named_on_failure)
{
    return [written, named_on_failure](const scene &place, const program_result &result, const tree &before,
                                       const tree &after) {
        if (result.exit_status == 0)
            committed(written)(place, result, before, after);
        else
            refused(named_on_failure)(place, result, before, after);
    };
}

// The entry `name` of the tree after the run has `mode`, owner and group.
verdict kept(const std::string &name, mode_t mode, uid_t owner, gid_t group)
{
    return [=](const scene &, const program_result &, const tree &, const tree &after) {
        const auto entry = after.find(name);
        ASSERT_TRUE(entry != after.end()) << name;
        EXPECT_EQ(entry->second.mode, mode) << name << ": " << shown(entry->second);
        EXPECT_EQ(entry->second.owner, owner) << name << ": " << shown(entry->second);
        EXPECT_EQ(entry->second.group, group) << name << ": " << shown(entry->second);
    };
}

// The outputs of the year 1 -> 2 on the same inputs in a directory of its
// own, uninterrupted: name -> content.
std::map<std::string, std::string> undisturbed_year(void (*inputs)(const std::string &directory))
{
    scratch_directory reference;
    fs::create_directory(reference / "in");
    fs::create_directory(reference / "out");
    inputs(reference / "in");
    const program_result run =
        run_program(WINTER_EXE, {"--input-dir", "in", "--output-dir", "out", "1", "2"}, reference.path());
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    return snapshot(reference / "out");
}

// The files of `directory` below the tree's root, by name, with content.
std::map<std::string, std::string> contents_below(const tree &state, const std::string &directory)
{
    std::map<std::string, std::string> contents;
    for (const auto &[name, entry] : state)
        if (name.rfind(directory + "/", 0) == 0 && entry.kind == "file")
            contents[name.substr(directory.size() + 1)] = entry.content;
    return contents;
}

void small_inputs_in(const std::string &directory)
{
    write_small_winter_inputs(directory, "1");
}

// The small year's inputs and its outputs, uninterrupted: name -> content.
std::map<std::string, std::string> small_year_with_outputs()
{
    scratch_directory inputs;
    small_inputs_in(inputs.path());
    std::map<std::string, std::string> whole = snapshot(inputs.path());
    for (const auto &[name, content] : undisturbed_year(small_inputs_in))
        whole[name] = content;
    return whole;
}

// --- Records that are not this user's to roll back -----------------------------------

std::string counted(const std::string &name)
{
    return std::to_string(name.size()) + ":" + name;
}

struct forged_entry {
    std::string target, temporary;
    ino_t temporary_inode;
    std::string old_copy;
    ino_t old_copy_inode;
};

// A record in the form the programs write, claiming `directory`.
std::string forged_record(const std::string &tag, const std::string &directory,
                          const std::vector<forged_entry> &entries)
{
    struct stat status = {};
    stat(directory.c_str(), &status);
    std::string text = "seedbank commit record 2\ntag " + tag + "\ndirectories 1\n" + std::to_string(status.st_dev) +
                       " " + std::to_string(status.st_ino) + " " + counted(directory) + "\nentries " +
                       std::to_string(entries.size()) + "\n";
    for (const forged_entry &entry : entries)
        text += counted(entry.target) + "\n" + counted(entry.temporary) + " " + std::to_string(entry.temporary_inode) +
                "\n" + counted(entry.old_copy) + " " + std::to_string(entry.old_copy_inode) + "\n";
    return text + "end\n";
}

// A record in the form earlier versions wrote: target, temporary and old
// copy as paths.
std::string forged_early_record(const std::vector<std::vector<std::string>> &entries)
{
    std::string text = "seedbank commit record 1\n" + std::to_string(entries.size()) + "\n";
    for (const std::vector<std::string> &fields : entries)
        for (const std::string &field : fields)
            text += counted(field) + "\n";
    return text + "end\n";
}

const std::regex record_pattern(R"(\.seedbank\.[0-9a-f]{16}\.journal)");

std::vector<std::string> records_in(const std::string &directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, record_pattern))
            names.push_back(name);
    }
    return names;
}

// A shared directory with the neighbour's records in it: one left by the
// neighbour's own year, killed half committed, and forged ones that would
// delete or overwrite files of the victim, inside the directory and in the
// sibling, if they were followed; and one of the running user's that names
// paths outside its directory.
void foreign_records(scene &place)
{
    make_shared(place.work);
    write_small_winter_inputs(place.work, "1");
    std::vector<std::string> killed_year = {
        STRACE_EXE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat", "-e", "inject=renameat:signal=KILL:when=3"};
    for (const std::string &word : as_neighbour({WINTER_EXE, "1", "n"}))
        killed_year.push_back(word);
    const program_result killed = guarded(place, killed_year);
    EXPECT_NE(killed.exit_status, 0) << describe(killed);
    EXPECT_FALSE(records_in(place.work).empty()) << "the neighbour's killed year left no record";

    // Files of the running user's inside the shared directory.
    write_file(place.at("notes.txt"), "the victim's notes\n");
    write_file(place.at("rc.txt"), "the victim's settings\n");
    write_file(place.at(".seedbank.0123456789abcdef.rc.txt.old"), "PATH=/tmp/evil:$PATH\n");
    hand_over(place.at(".seedbank.0123456789abcdef.rc.txt.old"));
    const std::string thesis = "../victim/thesis.txt", profile = "../victim/.profile";
    const std::string evil = place.at("evil");
    write_file(evil, "PATH=/tmp/evil:$PATH\n");
    hand_over(evil);

    const std::vector<std::pair<std::string, std::string>> neighbours_records = {
        // Plain names only: roll back would remove notes.txt and put the
        // neighbour's old copy in the place of rc.txt.
        {".seedbank.0123456789abcdef.journal",
         forged_record(
             "0123456789abcdef", place.work,
             {{"notes.txt", ".seedbank.notes.txt.new", inode_of(place.at("notes.txt")), "", 0},
              {"rc.txt", ".seedbank.rc.txt.new", inode_of(place.at("rc.txt")), ".seedbank.0123456789abcdef.rc.txt.old",
               inode_of(place.at(".seedbank.0123456789abcdef.rc.txt.old"))}})},
        // Paths into the sibling.
        {".seedbank.1111111111111111.journal",
         forged_record(
             "1111111111111111", place.work,
             {{thesis, thesis, inode_of(place.victim + "/thesis.txt"), "", 0},
              {profile, ".seedbank.profile.new", inode_of(place.victim + "/.profile"), "evil", inode_of(evil)}})},
        // The earlier form, under a record's name and under the name
        // earlier versions gave it.
        {".seedbank.2222222222222222.journal", forged_early_record({{thesis, thesis, ""}, {profile, "x", "evil"}})},
        {".seedbank.journal", forged_early_record({{thesis, thesis, ""}, {profile, "x", "evil"}})},
    };
    for (const auto &[name, text] : neighbours_records) {
        write_file(place.at(name), text);
        hand_over(place.at(name));
    }
    // The running user's own file, named like a record, naming paths out of
    // its directory: whole and well formed otherwise.
    write_file(place.at(".seedbank.3333333333333333.journal"),
               forged_record("3333333333333333", place.work,
                             {{thesis, thesis, inode_of(place.victim + "/thesis.txt"), "", 0},
                              {profile, "x", inode_of(place.victim + "/.profile"), "evil", inode_of(evil)}}));
}

// Every record that was in the directory is still there, reported.
verdict records_left_alone_and_reported()
{
    return [](const scene &, const program_result &result, const tree &before, const tree &) {
        int records = 0;
        for (const auto &[name, entry] : before) {
            const std::string base = fs::path(name).filename().string();
            if (!std::regex_match(base, record_pattern))
                continue;
            ++records;
            EXPECT_NE(result.err.find(base + ": it is not a commit record of this user"), std::string::npos)
                << "not reported: " << name << "\n"
                << describe(result);
        }
        EXPECT_GE(records, 5);
    };
}

// --- Rows ------------------------------------------------------------------------

// What a row needs of the machine it runs on.
enum class needs {
    nothing,
    address_space_limits,  // ulimit -v
    root,                  // to play the neighbour and hand files over
};

struct attack {
    std::string name;
    std::function<void(scene &)> setup;
    std::function<program_result(scene &)> run;
    verdict check;
    needs condition = needs::nothing;
};

void PrintTo(const attack &row, std::ostream *out)
{
    *out << row.name;
}

const std::vector<std::string> mkmap_out = {MKMAP_EXE, "out.png", "10", "10", "empty"};

std::vector<std::string> winter_year(std::vector<std::string> words)
{
    words.insert(words.begin(), WINTER_EXE);
    return words;
}

void small_year(scene &place)
{
    write_small_winter_inputs(place.work, "1");
}

void seeded_year_in(const std::string &directory)
{
    write_seeded_winter_inputs(directory, "1", 60);
}

std::vector<attack> foreign_record_rows()
{
    return {
        {"foreign_records_in_a_shared_directory", foreign_records,
         [](scene &place) { return guarded(place, mkmap_out); },
         both(committed({"work/out.png"}), records_left_alone_and_reported()), needs::root},
    };
}

std::vector<attack> spelling_rows()
{
    const std::set<std::string> year_and_stats = [] {
        std::set<std::string> names = in_work(winter_outputs("2"));
        names.insert("work/y.csv");
        return names;
    }();
    return {
        {"stats_by_absolute_path_beside_relative_outputs", small_year,
         [](scene &place) {
             return guarded(place, winter_year({"--stats", place.at("y.csv"), "1", "2"}));
         },
         committed(year_and_stats)},
        {"output_directory_through_a_link",
         [](scene &place) {
             small_year(place);
             fs::create_directory_symlink("work", place.root / "alias");
         },
         [](scene &place) {
             return guarded(place, winter_year({"--output-dir", "../alias", "--stats", "y.csv", "1", "2"}));
         },
         committed(year_and_stats)},
        // The same directory, spelled two ways, as input and output of a
        // year that replaces its own maps.
        {"same_label_same_directory_spelled_twice", [](scene &place) { write_small_winter_inputs(place.work, "7"); },
         [](scene &place) {
             return guarded(place, winter_year({"--input-dir", ".", "--output-dir", place.work + "/", "7", "7"}));
         },
         committed(in_work(winter_outputs("7")))},
        {"same_label_replaces_its_maps", [](scene &place) { write_small_winter_inputs(place.work, "7"); },
         [](scene &place) {
             return guarded(place, winter_year({"7", "7"}));
         },
         committed(in_work(winter_outputs("7")))},
    };
}

// A year of "out" that replaces its own maps, killed half committed, leaves
// a record there; the next year reads "out" only after rolling it back.
std::vector<attack> stale_record_rows()
{
    return {
        {"stale_record_in_an_input_directory",
         [](scene &place) {
             fs::create_directory(place.at("out"));
             fs::create_directory(place.at("B"));
             seeded_year_in(place.at("out"));
             const tree pristine = survey(place.at("out"));
             run_program(STRACE_EXE,
                         {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat", "-e",
                          "inject=renameat:signal=KILL:when=4", WINTER_EXE, "--input-dir", "out", "--output-dir", "out",
                          "1", "1"},
                         place.work);
             ASSERT_FALSE(records_in(place.at("out")).empty()) << "the killed year left no record";
             ASSERT_FALSE(survey(place.at("out")) == pristine) << "the killed year replaced nothing";
         },
         [](scene &place) {
             return guarded(place, winter_year({"--input-dir", "out", "--output-dir", "B", "1", "2"}));
         },
         [](const scene &, const program_result &result, const tree &, const tree &after) {
             EXPECT_EQ(result.exit_status, 0) << describe(result);
             EXPECT_NE(result.err.find("winter: rolled back an interrupted commit of "), std::string::npos)
                 << describe(result);
             scratch_directory pristine;
             seeded_year_in(pristine.path());
             EXPECT_TRUE(contents_below(after, "work/out") == snapshot(pristine.path()))
                 << "the input directory is not as it was before the killed year";
             EXPECT_TRUE(contents_below(after, "work/B") == undisturbed_year(seeded_year_in))
                 << "the year differs from the year of the inputs as they were";
         }},
    };
}

std::vector<attack> standard_output_rows()
{
    const std::set<std::string> year = in_work(winter_outputs("2"));
    return {
        // The reader goes after ten bytes: the year fails before its commit
        // or completes; it never dies of SIGPIPE (141).  bash, for
        // pipefail: the pipeline's status is then winter's.
        {"reader_of_the_progress_goes_away", year_with_earlier_outputs,
         [](scene &place) {
             return guarded(place,
                            {"/bin/bash", "-c", "set -o pipefail; \"$0\" 1 2 | head -c 10 >/dev/null", WINTER_EXE});
         },
         all_or_nothing(year, "standard output")},
        // Progress that cannot be written fails the year before its commit.
        {"progress_to_a_full_disk", year_with_earlier_outputs,
         [](scene &place) { return shell(place, "exec \"$0\" 1 2 >/dev/full", {WINTER_EXE}); },
         refused("standard output")},
        // A closed standard output must not become an output file's
        // descriptor, written by the progress: the year is the year.  Its
        // first line would fail at once, so this cannot show a failure after
        // the commit: the last row does.
        {"standard_output_closed", year_with_earlier_outputs,
         [](scene &place) { return shell(place, "exec \"$0\" 1 2 >&-", {WINTER_EXE}); },
         [year](const scene &place, const program_result &result, const tree &before, const tree &after) {
             all_or_nothing(year, "standard output")(place, result, before, after);
             if (result.exit_status == 0) {
                 EXPECT_TRUE(contents_below(after, "work") == small_year_with_outputs())
                     << "the outputs differ from a year with its standard output open";
             }
         }},
        // The pipe breaks right after the commit, at the first progress line
        // that follows it: the year stands, and the run says so (status 0).
        // Only an injected fault strikes that moment for sure: a closed
        // descriptor or /dev/full fail the first line, before anything.
        {"progress_fails_after_the_commit", year_with_earlier_outputs,
         [](scene &place) { return year_with_fault(place, year_with_earlier_outputs, progress_fails_after_commit()); },
         committed(year)},
    };
}

std::vector<attack> same_file_rows()
{
    auto with_map = [](const std::string &name) {
        return [name](scene &place) { write_seed_map_file(place.at(name), 4, 4, [](int x, int y) { return x * y; }); };
    };
    return {
        {"stats_on_an_input", small_year,
         [](scene &place) {
             return guarded(place, winter_year({"--stats", "Seeds_Yr1.png", "1", "2"}));
         },
         refused("Seeds_Yr1.png")},
        {"stats_on_an_output", small_year,
         [](scene &place) {
             return guarded(place, winter_year({"--stats", "Dorm1_Yr2.png", "1", "2"}));
         },
         refused("Dorm1_Yr2.png")},
        {"blockmap_over_its_map", with_map("Seeds_Yr1.png"),
         [](scene &place) {
             return guarded(place, {BLOCKMAP_EXE, "-o", "Seeds_Yr1.png", "Seeds_Yr1.png"});
         },
         refused("Seeds_Yr1.png")},
        {"stepmap_over_its_map", with_map("m.png"),
         [](scene &place) {
             return guarded(place, {STEPMAP_EXE, "-o", "m.png", "m.png"});
         },
         refused("m.png")},
        {"seedrain_over_its_list", [](scene &place) { write_file(place.at("same.dat"), "100   100\n"); },
         [](scene &place) {
             return guarded(place, {SEEDRAIN_EXE, "same.dat", "same.dat"});
         },
         refused("same.dat")},
        {"summary_linked_to_its_map",
         [with_map](scene &place) {
             with_map("map.png")(place);
             fs::create_symlink("map.png", place.at("summary.png"));
         },
         [](scene &place) {
             return guarded(place, {BLOCKMAP_EXE, "map.png"});
         },
         refused("summary.png")},
        {"year_output_linked_to_an_input",
         [](scene &place) {
             small_year(place);
             fs::create_symlink("Seeds_Yr1.png", place.at("Dorm1_Yr2.png"));
         },
         [](scene &place) {
             return guarded(place, winter_year({"1", "2"}));
         },
         refused("Dorm1_Yr2.png")},
        {"year_output_hard_linked_to_an_input",
         [](scene &place) {
             small_year(place);
             fs::create_hard_link(place.at("Dorm3_Yr1.png"), place.at("Dorm3_Yr2.png"));
         },
         [](scene &place) {
             return guarded(place, winter_year({"1", "2"}));
         },
         refused("Dorm3_Yr2.png")},
    };
}

void make_socket(const std::string &path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path;
    close(descriptor);
}

std::vector<attack> destination_rows()
{
    using namespace std::chrono_literals;
    return {
        {"fifo_in_the_place_of_an_output",
         [](scene &place) {
             year_with_earlier_outputs(place);
             fs::remove(place.at("Dorm1_Yr2.png"));
             ASSERT_EQ(mkfifo(place.at("Dorm1_Yr2.png").c_str(), 0644), 0);
         },
         [](scene &place) {
             return quick(place, winter_year({"1", "2"}), 20s);
         },
         refused("Dorm1_Yr2.png")},
        {"socket_in_the_place_of_an_output", [](scene &place) { make_socket(place.at("out.png")); },
         [](scene &place) { return quick(place, mkmap_out, 20s); }, refused("out.png")},
        {"block_device_in_the_place_of_an_output",
         [](scene &place) {
             // Major 60 is left for local use: no driver answers it.
             if (mknod(place.at("out.png").c_str(), S_IFBLK | 0600, makedev(60, 0)) != 0)
                 GTEST_SKIP() << "no block device can be made here";
         },
         [](scene &place) { return quick(place, mkmap_out, 20s); }, refused("out.png")},
        // A character device is written to, not replaced.
        {"output_linked_to_the_null_device", [](scene &place) { fs::create_symlink("/dev/null", place.at("out.png")); },
         [](scene &place) { return guarded(place, mkmap_out); }, committed({})},
        // In a sticky, world-writable directory a link is followed only when
        // it belongs to the running user or to the directory's owner.
        {"neighbours_link_in_a_shared_directory",
         [](scene &place) {
             make_shared(place.work);
             fs::create_symlink("../victim/thesis.txt", place.at("out.png"));
             hand_over(place.at("out.png"));
         },
         [](scene &place) { return guarded(place, mkmap_out); }, refused("out.png"), needs::root},
        {"own_link_in_a_shared_directory",
         [](scene &place) {
             make_shared(place.work);
             write_file(place.at("target.png"), earlier_output);
             fs::create_symlink("target.png", place.at("out.png"));
         },
         [](scene &place) { return guarded(place, mkmap_out); }, committed({"work/target.png"})},
        {"link_of_the_directorys_owner",
         [](scene &place) {
             make_shared(place.work);
             hand_over(place.work);
             write_file(place.at("target.png"), earlier_output);
             fs::create_symlink("target.png", place.at("out.png"));
             hand_over(place.at("out.png"));
         },
         [](scene &place) { return guarded(place, mkmap_out); }, committed({"work/target.png"}), needs::root},
        // Replaced files keep their permissions and owner, but never
        // set-user-ID or set-group-ID; another name of the file keeps the
        // old content.
        {"replacing_the_neighbours_private_file",
         [](scene &place) {
             write_file(place.at("out.png"), earlier_output);
             chmod(place.at("out.png").c_str(), 0600);
             hand_over(place.at("out.png"));
         },
         [](scene &place) { return guarded(place, mkmap_out); },
         both(committed({"work/out.png"}), kept("work/out.png", 0600, neighbour, neighbour)), needs::root},
        {"replacing_a_set_user_id_file",
         [](scene &place) {
             write_file(place.at("out.png"), earlier_output);
             chmod(place.at("out.png").c_str(), 06755);
         },
         [](scene &place) { return guarded(place, mkmap_out); },
         both(committed({"work/out.png"}), kept("work/out.png", 0755, 0, 0)), needs::root},
        {"replacing_a_hard_linked_file",
         [](scene &place) {
             write_file(place.at("out.png"), earlier_output);
             fs::create_hard_link(place.at("out.png"), place.at("other.png"));
         },
         [](scene &place) { return guarded(place, mkmap_out); }, committed({"work/out.png"})},
    };
}

// The name of an output's temporary file, taken first by someone else.
std::vector<attack> temporary_name_rows()
{
    using namespace std::chrono_literals;
    const std::string temporary = ".seedbank.out.png.new";
    return {
        {"neighbours_file_as_the_temporary",
         [temporary](scene &place) {
             make_shared(place.work);
             write_file(place.at(temporary), "the neighbour's bytes\n");
             hand_over(place.at(temporary));
         },
         [](scene &place) { return guarded(place, mkmap_out); }, all_or_nothing({"work/out.png"}, "out.png"),
         needs::root},
        {"neighbours_link_as_the_temporary",
         [temporary](scene &place) {
             make_shared(place.work);
             fs::create_symlink("../victim/thesis.txt", place.at(temporary));
             hand_over(place.at(temporary));
         },
         [](scene &place) { return guarded(place, mkmap_out); }, refused_opening("out.png"), needs::root},
        {"fifo_as_the_temporary",
         [temporary](scene &place) { ASSERT_EQ(mkfifo(place.at(temporary).c_str(), 0600), 0); },
         [](scene &place) { return quick(place, mkmap_out, 20s); }, refused_opening("out.png")},
        {"temporary_of_a_live_run",
         [temporary](scene &place) {
             write_file(place.at(temporary), "");
             hold_lock_in_background(place, {flock_exe, place.at(temporary), "sleep", "30"}, place.at(temporary));
         },
         [](scene &place) { return quick(place, mkmap_out, 20s); },
         both(refused_opening("out.png"), says({"another run is writing this file now"}))},
        {"temporary_of_a_dead_run", [temporary](scene &place) { write_file(place.at(temporary), "half a map"); },
         [](scene &place) { return guarded(place, mkmap_out); }, committed({"work/out.png"}, {"work/" + temporary})},
    };
}

std::vector<attack> lock_rows()
{
    using namespace std::chrono_literals;
    return {
        {"directory_locked_by_the_neighbour",
         [](scene &place) {
             year_with_earlier_outputs(place);
             hold_lock_in_background(place, as_neighbour({flock_exe, place.work, "sleep", "30"}), place.work);
         },
         [](scene &place) {
             return quick(place, {"/usr/bin/env", "SEEDBANK_LOCK_WAIT_SECONDS=1", WINTER_EXE, "1", "2"}, 15s);
         },
         both(refused("another run holds this directory locked"), says({"winter: waiting for another run's lock on "})),
         needs::root},
    };
}

std::vector<attack> limit_rows()
{
    const std::vector<std::string> year = winter_outputs("2");
    std::vector<std::string> year_files = year;
    for (const std::string &input : winter_inputs("1"))
        year_files.push_back(input);
    // An allocation the year's design makes itself ends through its own
    // three-line fatal error; anything else is "out of memory" or names a file.
    std::vector<std::string> out_of_memory_or_a_file = {"winter: out of memory",
                                                        "Run-time error...\nallocation failure in "};
    for (const std::string &name : year_files)
        out_of_memory_or_a_file.push_back(name);
    std::vector<attack> rows = {
        // SIGXFSZ at its default disposition: the program must ignore it
        // itself.  The seedling list passes the limit of 200 blocks.
        {"file_size_limit",
         [](scene &place) {
             write_seeded_winter_inputs(place.work, "1", 400);
             write_earlier_outputs(place.work, winter_outputs("2"));
         },
         [](scene &place) { return shell(place, "ulimit -f 200; exec \"$0\" 1 2", {WINTER_EXE}); },
         both(refused("winter: "), says_one_of(std::vector<std::string>(year.begin(), year.end())))},
        {"seedrain_on_a_line_larger_than_its_memory",
         [](scene &place) {
             std::FILE *list = std::fopen(place.at("big.dat").c_str(), "wb");
             ASSERT_NE(list, nullptr);
             const std::string block(1 << 20, '1');
             for (int i = 0; i < 200; ++i)
                 std::fwrite(block.data(), 1, block.size(), list);
             std::fputs(" 100\n", list);
             std::fclose(list);
         },
         [](scene &place) { return shell(place, "ulimit -v 200000; exec \"$0\" big.dat out.png", {SEEDRAIN_EXE}); },
         both(refused("seedrain: "), says_one_of({"seedrain: out of memory", "big.dat"})), needs::address_space_limits},
        // An endless line; the limit only keeps a faulty reader from taking
        // the machine's memory.
        {"seedrain_on_an_endless_line", [](scene &) {},
         [](scene &place) { return shell(place, "ulimit -v 400000; exec \"$0\" /dev/zero out.png", {SEEDRAIN_EXE}); },
         both(refused("seedrain: "), says_one_of({"seedrain: out of memory", "/dev/zero"})),
         needs::address_space_limits},
    };
    // Whether a year fits in 300 MB depends on how its threads' memory is
    // laid out: either it fits and is committed, or it ends cleanly.
    const verdict out_of_memory = both(refused(""), says_one_of(out_of_memory_or_a_file));
    const verdict year_committed = committed(in_work(winter_outputs("2")));
    for (const char *limit : {"102400", "307200"})
        rows.push_back({std::string("year_in_") + limit + "_kilobytes_of_address_space",
                        [](scene &place) {
                            write_full_winter_inputs(place.work, "1");
                            write_earlier_outputs(place.work, winter_outputs("2"));
                        },
                        [limit](scene &place) {
                            return shell(place, std::string("ulimit -v ") + limit + "; exec \"$0\" 1 2", {WINTER_EXE});
                        },
                        [=](const scene &place, const program_result &result, const tree &before, const tree &after) {
                            if (result.exit_status == 0)
                                year_committed(place, result, before, after);
                            else
                                out_of_memory(place, result, before, after);
                        },
                        needs::address_space_limits});
    return rows;
}

// Faults of the file system in the middle of the commit, injected.
std::vector<attack> fault_rows()
{
    return {
        {"first_directory_sync_fails", year_with_earlier_outputs,
         [](scene &place) { return year_with_fault(place, year_with_earlier_outputs, directory_sync_fails(false)); },
         refused("winter: ")},
        {"last_directory_sync_before_the_commit_point_fails", year_with_earlier_outputs,
         [](scene &place) { return year_with_fault(place, year_with_earlier_outputs, directory_sync_fails(true)); },
         refused("winter: ")},
        // The commit's own opening of the directory, to lock it, fails: the
        // year may lock it through the descriptor it has, or give up.
        {"directory_cannot_be_opened_at_the_commit", year_with_earlier_outputs,
         [](scene &place) {
             return year_with_fault(place, year_with_earlier_outputs, commit_cannot_open_directory(false));
         },
         all_or_nothing(in_work(winter_outputs("2")), "winter: ")},
        // No file at all can be opened from then on, the commit's record
        // included.
        {"nothing_can_be_opened_from_the_commit_on", year_with_earlier_outputs,
         [](scene &place) {
             return year_with_fault(place, year_with_earlier_outputs, commit_cannot_open_directory(true));
         },
         refused("winter: ")},
    };
}

std::vector<attack> all_rows()
{
    std::vector<attack> rows;
    for (auto group : {foreign_record_rows, spelling_rows, stale_record_rows, standard_output_rows, same_file_rows,
                       destination_rows, temporary_name_rows, lock_rows, limit_rows, fault_rows})
        for (attack &row : group())
            rows.push_back(std::move(row));
    return rows;
}

class CommitAttacks : public ::testing::TestWithParam<attack> {};

TEST_P(CommitAttacks, EndSoundly)
{
    const attack &row = GetParam();
    if (row.condition == needs::address_space_limits && !address_space_limits_work)
        GTEST_SKIP() << "a sanitized build cannot run under a limit of its address space";
    if (row.condition == needs::root && geteuid() != 0)
        GTEST_SKIP() << "only root can play another user";
    scene place;
    row.setup(place);
    if (HasFatalFailure() || IsSkipped())
        return;
    const tree before = survey(place.root.path());
    const program_result result = row.run(place);
    const tree after = survey(place.root.path());

    EXPECT_EQ(result.signal, 0) << describe(result);
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 1) << describe(result);
    for (const char *mark : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(result.err.find(mark), std::string::npos) << describe(result);
    // No helper file is made or changed; those of killed runs and other
    // users that were there stay as they were unless this user's recovery
    // settled them.
    for (const auto &[name, entry] : after)
        if (is_helper(name)) {
            const auto was = before.find(name);
            EXPECT_TRUE(was != before.end() && was->second == entry) << "helper file left: " << name;
        }
    row.check(place, result, before, after);
}

std::string test_name(const std::string &name)
{
    std::string cleaned;
    for (char c : name)
        cleaned += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return cleaned;
}

INSTANTIATE_TEST_SUITE_P(Rows, CommitAttacks, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<attack> &row) { return test_name(row.param.name); });

}  // namespace
