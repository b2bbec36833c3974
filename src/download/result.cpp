/*
 * Builds results in one chained expression: success() or failure() starts one, and the with...
 * methods, callable only on an rvalue, each set their detail and move the whole result on.
 */
#include "download/result.h"

#include <utility>

namespace download {

Result Result::success(std::filesystem::path savedTo) {
    Result result;
    result.savedTo_ = std::move(savedTo);
    return result;
}

Result Result::failure(Failure kind, std::string message) {
    Result result;
    result.kind_ = kind;
    result.message_ = std::move(message);
    return result;
}

Result Result::withFile(std::filesystem::path file, std::uint64_t keptBytes) && {
    file_ = std::move(file);
    keptBytes_ = keptBytes;
    return std::move(*this);
}

Result Result::withNote(std::string note) && {
    note_ = std::move(note);
    return std::move(*this);
}

Result Result::withLoginAsked(LoginAsked asked) && {
    loginAsked_ = std::move(asked);
    return std::move(*this);
}

Result Result::withMessage(std::string message) && {
    // Replaces the text failure() set; the kind, file and note stay.
    message_ = std::move(message);
    return std::move(*this);
}

}  // namespace download
