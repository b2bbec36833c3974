#pragma once

#include <optional>
#include <string>

#include "download/result.h"

// Messages for mistakes in what the person typed, found before anything is
// fetched. Each says what to change; none speaks of files, as none was touched.

// The field where a mistake is mended, which gets the focus once it is told.
enum class Field { None, Address, Folder, FileName };

struct Mistake {
    std::string text;
    Field field = Field::None;
};

// A mistake in the address, the Save To folder (with "~" already read as
// home) or the file name that no download should start with: an empty
// address, or a Save To that is not an existing folder.
std::optional<Mistake> InputMistake(const std::string& url, const std::string& folder);

// A download the engine refused before it began, told as a mistake to correct.
// `note`, when not empty, follows what is wrong.
Mistake RefusalMistake(const download::Result& result, const std::string& note = {});

// What the person can do about the folder the file was to go into, when
// that folder refused it: its disk is full or can only be read, or the person
// may not write in it. The same whether the transfer had begun or not; empty
// for a failure of any other kind.
std::string FolderAdvice(download::Failure kind);
