#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "platform/Clock.h"

namespace skerro {

// Readers of the text listings of remote tools: "ls -l" lines (sftp, most FTP servers) and DOS "dir"
// lines (some FTP servers). A listing is taken whole or not at all.

// Named pipes, sockets and devices ("p", "s", "c", "b") are items with isSpecialFile set.
std::optional<FileItem> parseLsLongLine(const std::string& line, const std::filesystem::path& folder, Date now);
std::optional<FileItem> parseDOSLine(const std::string& line, const std::filesystem::path& folder);
// "Mar  3 14:05" (the year of `now`, or the year before when that lies over a day ahead) or "Mar 3 2020",
// in the local time zone; English month names.
std::optional<Date> parseListingDate(const std::string& text, Date now);

// The standard output of an sftp listing batch. Throws DuvaneError::general when a line is not
// understood, a name is empty, holds "/" or a control character or comes twice, or (unless
// `acceptEmpty`) when no entry at all was read. "." and ".." are left out.
std::vector<FileItem> parseSFTPListing(const std::string& output, const std::filesystem::path& folder, Date now,
                                       bool acceptEmpty);
// The reader of an FTP LIST answer: a "total" line only first, no empty line, no control character
// in a name or a link's target; an empty answer is an empty folder.
std::vector<FileItem> parseFTPListing(const std::string& output, const std::filesystem::path& folder, Date now);
// The reader of an FTP MLSD answer (RFC 3659): "fact=value;...; name" lines, the folder's own "cdir"
// and "pdir" lines left out, the same refusals as parseFTPListing.
std::vector<FileItem> parseFTPMachineListing(const std::string& output, const std::filesystem::path& folder);
// The entries of a LIST or MLSD answer, taken only when their names are the lines of the NLST answer
// of the same folder one to one and in order. A name's line feed reaches us as it is, so it can forge
// a line; the forged line's name is always a part of that line, never the whole NLST line beside it.
std::vector<FileItem> checkedFTPListing(std::vector<FileItem> items, const std::string& nameListing);

// The names of an FTP NLST answer, one a line ("\r\n" or "\n"), "." and ".." left out.
std::vector<std::string> parseFTPNameListing(const std::string& output);
// The refusal of an FTP listing that could not be read whole.
std::string incompleteFTPListingMessage();

// True when an sftp batch printed nothing but the echo of its two commands and of "bye".
bool isEchoOnlyOutput(const std::string& output, const std::string& first, const std::string& second);

// The names printed by "ls -1a", one per line, echoed command lines left out.
std::vector<std::string> parseNameListing(const std::string& output);

// The lines of a text split at every newline character (LF, VT, FF, CR, NEL, LS, PS).
std::vector<std::string> splitAtNewlines(const std::string& text);

}  // namespace skerro
