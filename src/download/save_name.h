#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "address.h"
#include "destination.h"
#include "download/observer.h"
#include "file_name.h"
#include "name_claim.h"
#include "outcome.h"
#include "response_names.h"
#include "temp_file.h"

namespace download {

// The name a download is saved under, and telling the observer once it is
// known. Into a folder, the name is held from then on, so that what the
// person is shown is the name the file gets.
class SaveName {
  public:
    SaveName(const ResolvedDestination& destination, const Address& address, Observer& observer,
             TempFile& file)
        : destination_(destination),
          address_(address),
          observer_(observer),
          file_(file),
          name_(destination.target.filename().string()),
          known_(!destination.intoFolder) {
        if (known_) {
            file_.setRecordName(name_);
            observer_.saving(destination_.file.string());
        }
    }

    // Into a folder, a kept part knows the name it was meant for; a name the
    // person typed is always the one used.
    void resume(const std::string& name) {
        if (destination_.intoFolder) {
            settle(name);
        }
    }

    // Into a folder, the server's first accepted answer names the file.
    void answered(const ResponseNames& names) {
        if (!known_) {
            settle(chooseFileName({names.disposition, names.finalSegment, address_.lastSegment},
                                  destination_.longestName));
        }
    }

    // The name before any numbering; what a kept part records.
    const std::string& name() const { return name_; }
    bool known() const { return known_; }
    std::filesystem::path shown() const {
        return held_ ? destination_.savedAs(held_->name()) : destination_.file;
    }
    // What a failure names: nothing while a folder's file has no name yet.
    std::filesystem::path shownIfKnown() const {
        return known_ ? shown() : std::filesystem::path();
    }

    Outcome save() {
        Outcome saved = held_ ? file_.commit(*held_) : file_.commit();
        held_.reset();
        return saved;
    }

  private:
    void settle(const std::string& name) {
        name_ = name;
        known_ = true;
        file_.setRecordName(name_);
        held_.emplace(NameClaim::firstFree(destination_, name_));
        observer_.saving(shown().string());
    }

    const ResolvedDestination& destination_;
    const Address& address_;
    Observer& observer_;
    TempFile& file_;
    std::string name_;
    bool known_;
    std::optional<NameClaim> held_;  // into a folder, once the name is known
};

}  // namespace download
