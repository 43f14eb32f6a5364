// The ad list document and its lines.
//
// The worker loads the HTTP body into a string list with TStrings::SetText:
// 8-bit text taken as it is, cut at CR LF, LF or CR, ended by a NUL, no empty
// last line for a final break. The main window then reads the lines so:
//
// | line                 | recognised when (a case-sensitive | meaning                         |
// |                      | substring search)                 |                                 |
// |----------------------|-----------------------------------|---------------------------------|
// | redirect (first line | "#redir" anywhere in the first    | the list moved; nothing else of |
// | only)                | line                              | the document counts             |
// | version (first line  | "CurrentVersion" anywhere in the  | newest build, from the 16th     |
// | only, no redirect)   | first line                        | character on (newversion.h)     |
// | ad                   | every other line, also a later    | fields separated by "|"         |
// |                      | "#redir" or "CurrentVersion" line |                                 |
//
// Ad line fields, each trimmed of characters of code 0 to 32 at both ends:
// | field | use                                                      |
// |-------|----------------------------------------------------------|
// | 1     | unused, but a line needs three fields to show anything  |
// | 2     | banner text (shown after one space) and the banner hint |
// | 3     | link opened by a click on the banner                    |
// | 4..   | ignored                                                  |
//
// Example document (CR LF line ends):
//   CurrentVersion 40
//   1| Nouveautés de l'été |https://www.example.com/ete
//   2|Catalogue|http://www.example.com/catalogue|extra
// announces build 40 and rotates two ads, "Nouveautés de l'été" and "Catalogue".
// A document whose first line is "#redir http://other.example/liste.txt" moves
// the list there (the URL starts one character after "#redir", untrimmed).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/strings.h"

namespace morvik {

// Empties fields and fills it with the pieces of text between the separators,
// each trimmed (codes 0 to 32). There is always one field at least; two
// separators in a row give an empty field.
void SplitFields(std::string_view text, char separator, TStrings& fields);

bool IsRedirectLine(std::string_view line);
// The URL of a redirect line: everything after "#redir" and one more
// character, nothing trimmed; empty when the line ends before.
std::string RedirectUrl(std::string_view line);

bool IsVersionLine(std::string_view line);

// Longest banner text and link an ad line may carry, counted after trimming; a line with a
// longer one is no ad. The body is capped as a whole, but one line could still fill it.
inline constexpr size_t kMaxAdTextBytes = 1000;
inline constexpr size_t kMaxAdLinkBytes = 2048;

// Longest line of a list, counted in the bytes that came, before any decoding (decoding alone
// can triple a line): room for an ad's text and link at their caps, a short first field, the
// separators and blanks, and for a redirect line's URL at its cap. A longer line is dropped as
// it is read, undecoded, and does not count towards kMaxAdLines.
inline constexpr size_t kMaxAdLineBytes = 4096;

// Most lines a list keeps; the rest of a longer one is dropped as it is read. A list is rotated
// for one hour at one ad every 2.5 s, about 1,440 turns, so no list can show more ads than
// this before it is fetched again, while 100,000 short lines held as strings would take some
// ten megabytes.
inline constexpr int kMaxAdLines = 2000;

// Replaces list with the document's lines, split as TStrings::SetText splits
// text, each read as the Western Windows code page (1252) the lists are
// written in, whatever else the bytes might look like; lines over
// kMaxAdLineBytes and lines past kMaxAdLines are dropped.
void LoadAdListText(std::string_view body, TStrings& list);

// What the ad lines give the banner.
struct TAdFields {
  bool valid = false;  // three fields or more; otherwise the turn changes nothing
  std::string text;    // field 2
  std::string link;    // field 3
};
TAdFields ParseAdLine(std::string_view line);

// Whether url may be downloaded or opened: an http or https URL with a host
// ("http://" or "https://" in any case, then a character that is not "/", "?"
// or "#"), holding no blank or control character. Ad lists are outside input:
// anything else (a local file, another protocol, an option for the program that
// opens links) is never handed on.
bool IsWebUrl(std::string_view url);

// Whether a list may be downloaded from url: an http or https URL with a host, or one that
// names no scheme at all ("127.0.0.1/liste.txt"), which is taken as http. A named scheme
// other than http and https, a blank or a control character refuses it.
bool IsDownloadUrl(std::string_view url);

}  // namespace morvik
