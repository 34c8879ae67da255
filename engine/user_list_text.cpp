/*
 * Parses and formats the comma-separated user list, one account per line. ReadUserListText splits
 * lines and tracks double quotes across the whole text. It records each kept account's line number
 * and field count, and notes the first line that leaves a quote open. Problem and PasswordProblem
 * turn that record into messages, and UserListCarriesWhole checks that an account survives a
 * format-and-parse round trip.
 */
#include "engine/user_list_text.h"

#include <algorithm>

namespace quorvel {
namespace {

bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Trims only the end, so leading spaces stay in the field, then strips one pair of enclosing
// quotes: `"a,b"  ` gives a,b.
std::string CleanField(std::string_view field) {
  while (!field.empty() && IsTrailingSpace(field.back())) field.remove_suffix(1);
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  return std::string(field);
}

// Only a comma triggers quoting; a field holding its own quotes is written as is.
std::string QuoteIfNeeded(const std::string& field) {
  return field.find(',') == std::string::npos ? field : "\"" + field + "\"";
}

}  // namespace

std::string UserListReading::Problem() const {
  if (ok()) return "";
  return "line " + std::to_string(openQuoteLine) + " holds a double quote that the line does not close";
}

std::string UserListReading::PasswordProblem() const {
  for (std::size_t k = 0; k < users.size(); ++k) {
    if (!users[k].password.empty()) continue;
    const std::string where = "line " + std::to_string(lines[k]) + " gives user \"" + users[k].userId + "\" ";
    constexpr const char* kFormat = "a line holds UserID,Password,E-mail,Notes in that order";
    if (fieldCounts[k] == 2)
      return where + "no password: " + kFormat + ", and with only two fields the second is the notes (write \"" +
             users[k].userId + ",PASSWORD,,\" to give the password)";
    return where + "an empty password: " + kFormat + ", the password second";
  }
  return "";
}

std::vector<UserItem> ParseUserListText(std::string_view text) { return ReadUserListText(text).users; }

UserListReading ReadUserListText(std::string_view text) {
  UserListReading reading;
  std::vector<UserItem>& users = reading.users;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Counted over the whole text, not per line: an open quote stops commas on every later line from
  // separating.
  std::size_t quotes = 0;
  std::size_t lineStart = 0;
  std::size_t lineNumber = 0;
  while (lineStart < text.size()) {
    ++lineNumber;
    std::size_t lineEnd = text.find('\n', lineStart);
    std::string_view line = text.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                     : lineEnd - lineStart);
    lineStart = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::vector<std::size_t> separators;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') ++quotes;
      else if (line[i] == ',' && quotes % 2 == 0) separators.push_back(i);
    }
    if (quotes % 2 != 0 && reading.openQuoteLine == 0) reading.openQuoteLine = lineNumber;
    if (separators.empty()) continue;

    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t separator : separators) {
      fields.push_back(CleanField(line.substr(from, separator - from)));
      from = separator + 1;
    }
    fields.push_back(CleanField(line.substr(from)));

    // s is the index of the last field, always the notes. For example, "bob,pw" has s=1: notes pw
    // and no password. "bob,pw,," has s=3: password pw. Fields between the e-mail and the last are
    // dropped.
    const std::size_t s = separators.size();
    UserItem user;
    user.userId = fields[0];
    if (s >= 2) user.password = fields[1];
    if (s >= 3) user.email = fields[2];
    user.notes = fields[s];
    // Skipped lines add nothing, so lines and fieldCounts stay parallel to users.
    if (user.userId.empty()) continue;
    users.push_back(std::move(user));
    reading.lines.push_back(lineNumber);
    reading.fieldCounts.push_back(s + 1);
  }
  return reading;
}

std::string FormatUserListText(const std::vector<UserItem>& users) {
  std::string text;
  for (const UserItem& user : users) {
    text += QuoteIfNeeded(user.userId) + "," + QuoteIfNeeded(user.password) + "," + QuoteIfNeeded(user.email) + "," +
            QuoteIfNeeded(user.notes) + "\r\n";
  }
  return text;
}

}  // namespace quorvel

namespace quorvel {

bool UserListCarriesWhole(const UserItem& user) {
  const std::string line = FormatUserListText({user});
  // An odd count would turn the separators of the following lines into text.
  if (std::count(line.begin(), line.end(), '"') % 2 != 0) return false;
  // Exact equality catches what reading loses, such as trailing spaces or a comma-free field
  // wrapped in quotes.
  const std::vector<UserItem> readBack = ParseUserListText(line);
  return readBack.size() == 1 && readBack.front() == user;
}

std::vector<std::size_t> UsersNotCarriedWhole(const std::vector<UserItem>& users) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (!UserListCarriesWhole(users[i])) positions.push_back(i);
  }
  return positions;
}

}  // namespace quorvel
