#pragma once

#include <stdexcept>
#include <string>

namespace gravlok_render
{

// Exit status 2: the user's input or command line is at fault. Exit status 1: something else
// went wrong (a write failed, the cabinet never loaded).
enum class FailureKind
{
    badInput = 2,
    failed = 1
};

// One line for stderr, naming the file or option at fault first.
class RenderFailure : public std::runtime_error
{
public:
    RenderFailure (FailureKind failureKind, const std::string& subject, const std::string& problem)
        : std::runtime_error (subject + ": " + problem),
          kind (failureKind)
    {
    }

    int exitStatus() const noexcept { return static_cast<int> (kind); }

    FailureKind kind;
};

inline RenderFailure badInput (const std::string& subject, const std::string& problem)
{
    return { FailureKind::badInput, subject, problem };
}

} // namespace gravlok_render
