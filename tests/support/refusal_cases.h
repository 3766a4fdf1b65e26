// Command lines a program refuses before it reads or writes anything: a
// table of them, and the check each row of it must pass.
#pragma once
#include <ostream>
#include <string>
#include <vector>

struct refusal_case {
    const char *name;
    std::vector<std::string> arguments;
    std::string message;   // standard error's first line; empty: no line of
                           // its own, standard error is the usage alone
    bool usage_follows;    // the usage comes after it, and nothing else
    std::string out = "";  // standard output: empty but for a file that cannot be opened
};

inline void PrintTo(const refusal_case &c, std::ostream *out)
{
    *out << c.name;
}

// Runs `program` with the case's arguments in `directory`: exit status 1,
// standard output as the case says, standard error the message and, when it
// follows, `usage`, and no file in the directory created or changed.
void expect_refused(const std::string &program, const refusal_case &c, const std::string &usage,
                    const std::string &directory);
