#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "destination.h"
#include "hidden_files.h"

namespace download {

// How many numbered names a download into a folder tries before it gives up:
// "name (999).ext" at most; past that the folder is surely not what the
// person meant.
constexpr int kMaxNumberedNames = 1000;

struct NumberedName {
    int number;  // 0: the name itself
    std::string name;
};

// The first of base numbered firstNumber, firstNumber + 1, ... (for 1,
// "name (1).ext"), at most longest bytes long, that tryName takes: it
// answers 0 once the name is its own, EEXIST when the name is another's, or
// the errno that ends the search. Nothing, with errno set, when no name was
// taken; EEXIST when the numbers ran out.
std::optional<NumberedName> takeNumbered(const std::string& base, int firstNumber,
                                         std::size_t longest,
                                         const std::function<int(const std::string&)>& tryName);

// The name a download into a folder will save under, held while it runs.
// Another download into the same folder (of this process or another) numbers
// its own file past a held name, so that each one shows the name its file
// really gets. Held by a locked hidden file (".veltrane-<key>.claim"): when
// the process dies, its lock goes, and the next sweep removes it.
class NameClaim {
  public:
    // The first of name, "name (1).ext", "name (2).ext", ... that nothing in
    // the folder is called and no running download holds, held for this one.
    // Where the folder cannot hold a claim, the first name nothing is called,
    // unheld: saving still never replaces a file.
    static NameClaim firstFree(const ResolvedDestination& destination, const std::string& name);

    NameClaim(NameClaim&& other) noexcept = default;
    NameClaim& operator=(NameClaim&& other) noexcept;
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;
    ~NameClaim();

    const std::string& base() const { return base_; }  // the name before numbering
    int number() const { return number_; }             // 0: base itself
    const std::string& name() const { return name_; }  // the numbered name held

  private:
    NameClaim(int folderFd, std::string base, int number, std::string name,
              std::optional<HiddenFile> claim);
    void release() noexcept;

    int folderFd_;
    std::string base_;
    int number_;
    std::string name_;
    std::optional<HiddenFile> claim_;  // its name is the claim's, while held
};

}  // namespace download
