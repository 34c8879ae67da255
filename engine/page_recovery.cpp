#include "engine/page_recovery.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/default_table.h"
#include "engine/encodings.h"
#include "engine/strong_format.h"
#include "engine/text_scan.h"
#include "platform/codepage.h"

namespace quorvel {
namespace {

using Status = RecoveredPage::Status;

// Where the default templates put the payload.
constexpr std::string_view kPayloadElement = "id=\"qv-payload\">";

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool Holds(std::size_t at) const { return at >= begin && at < end; }
};

// The text of the default templates' payload element, trimmed.
std::optional<std::string_view> PayloadElementText(std::string_view page, Span table) {
  for (std::size_t at = page.find(kPayloadElement); at != std::string_view::npos;
       at = page.find(kPayloadElement, at + 1)) {
    if (table.Holds(at)) continue;
    const std::size_t begin = at + kPayloadElement.size();
    const std::size_t end = page.find('<', begin);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = page.substr(begin, end - begin);
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
  }
  return std::nullopt;
}

// Maximal runs of characters `accept` takes, outside the table.
std::vector<std::string_view> Runs(std::string_view page, Span table, bool (*accept)(char)) {
  std::vector<std::string_view> runs;
  std::size_t at = 0;
  while (at < page.size()) {
    if (table.Holds(at)) {
      at = table.end;
      continue;
    }
    if (!accept(page[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < page.size() && !table.Holds(end) && accept(page[end])) ++end;
    runs.push_back(page.substr(at, end - at));
    at = end;
  }
  return runs;
}

// Bytes that can be a page or a text: no control characters other than
// white space and escape (a UTF-16 page aside), and mostly ASCII.
bool LooksLikeContent(std::string_view bytes) {
  if (bytes.empty()) return false;
  if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff")) return true;
  std::size_t ascii = 0;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != 0x1b) ||
        byte == 0x7f)
      return false;
    if (byte < 0x80) ++ascii;
  }
  return ascii * 2 >= bytes.size();
}

std::string Decrypt(const std::string& contentKey, std::string_view payload) {
  std::string bytes = DecodeSixBit(payload);
  StreamCrypt(reinterpret_cast<const unsigned char*>(contentKey.data()), contentKey.size(),
              reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  return bytes;
}

RecoveredPage Damaged(PageFormat format, std::string reason) {
  RecoveredPage result;
  result.status = Status::kDamaged;
  result.format = format;
  result.reason = std::move(reason);
  return result;
}

RecoveredPage Recovered(PageFormat format, std::string content) {
  RecoveredPage result;
  result.status = Status::kRecovered;
  result.format = format;
  result.content = std::move(content);
  return result;
}

RecoveredPage RecoverDefault(std::string_view page, const DefaultTable& table, std::string_view userId,
                             std::string_view password) {
  std::optional<std::string> contentKey = DefaultContentKey(table, userId, password);
  if (!contentKey) {
    RecoveredPage result;
    result.status = Status::kWrongLogin;
    return result;
  }
  const Span span{table.begin, table.end};
  if (std::optional<std::string_view> payload = PayloadElementText(page, span)) {
    if (payload->empty() || payload->size() % 4 == 1 || !std::all_of(payload->begin(), payload->end(), IsSixBitChar))
      return Damaged(PageFormat::kCompatible, "its content is not six-bit text");
    return Recovered(PageFormat::kCompatible, Decrypt(*contentKey, *payload));
  }
  // Another template: the content is the longest stretch of six-bit text,
  // when it is long, clearly the longest and reads as a page. This format
  // has no check of its own, and a wrong guess would replace the page with
  // noise, so anything less clear is refused.
  std::vector<std::string_view> runs = Runs(page, span, IsSixBitChar);
  std::sort(runs.begin(), runs.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  const char kUnclear[] = "its content cannot be told apart from the template's text";
  constexpr std::size_t kShortestGuess = 64;
  if (runs.empty() || runs.front().size() < kShortestGuess || runs.front().size() % 4 == 1)
    return Damaged(PageFormat::kCompatible, kUnclear);
  // A template may carry the payload more than once.
  auto other = std::find_if(runs.begin(), runs.end(), [&](std::string_view run) { return run != runs.front(); });
  if (other != runs.end() && other->size() * 2 > runs.front().size()) return Damaged(PageFormat::kCompatible, kUnclear);
  std::string content = Decrypt(*contentKey, runs.front());
  if (!LooksLikeContent(content)) return Damaged(PageFormat::kCompatible, kUnclear);
  return Recovered(PageFormat::kCompatible, std::move(content));
}

bool IsBase64Char(char c) { return IsSixBitChar(c) || c == '='; }

RecoveredPage RecoverStrong(std::string_view page, const strong::StrongTable& table, std::string_view userId,
                            std::string_view password) {
  // No lock run writes such a count: the table was changed, and a guess at
  // the password would cost less than it should.
  if (!strong::IterationsAllowed(table.iterations))
    return Damaged(PageFormat::kStrong, "it has been changed: it asks for " + std::to_string(table.iterations) +
                                            " key derivation iterations, outside what a lock run writes");
  std::optional<strong::StrongLogin> login = strong::LogIn(table, userId, password);
  if (!login) {
    RecoveredPage result;
    result.status = Status::kWrongLogin;
    result.format = PageFormat::kStrong;
    return result;
  }
  const Span span{table.begin, table.end};
  std::vector<std::string_view> candidates;
  if (std::optional<std::string_view> payload = PayloadElementText(page, span)) candidates.push_back(*payload);
  // Wherever a template put it, the payload is the stretch of base64 that
  // passes the authentication check.
  constexpr std::size_t kShortest = (strong::kNonceBytes + strong::kTagBytes + 2) / 3 * 4;
  for (std::string_view run : Runs(page, span, IsBase64Char))
    if (run.size() >= kShortest && run.size() % 4 == 0) candidates.push_back(run);
  for (std::string_view candidate : candidates) {
    if (std::optional<std::string> content = strong::OpenPayload(login->contentKey, candidate)) {
      RecoveredPage recovered = Recovered(PageFormat::kStrong, std::move(*content));
      recovered.site = strong::OpenSite(table, login->contentKey);
      return recovered;
    }
  }
  return Damaged(PageFormat::kStrong, "its content was changed or is missing");
}

// The references a text page holds: "&amp;", "&lt;", "&gt;" for the text's
// own characters, and decimal references when it was written as ASCII
// ("double bytes"); references to UTF-16 surrogates come in pairs.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::uint32_t highSurrogate = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '&') {
      if (highSurrogate) return std::nullopt;
      out += text[at++];
      continue;
    }
    const std::size_t end = text.find(';', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    at = end + 1;
    if (highSurrogate && (name.empty() || name[0] != '#')) return std::nullopt;
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name.size() >= 2 && name.size() <= 8 && name[0] == '#' &&
               std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      std::uint32_t code = 0;
      for (char c : name.substr(1)) code = code * 10 + static_cast<std::uint32_t>(c - '0');
      if (code >= 0xD800 && code < 0xDC00) {
        if (highSurrogate) return std::nullopt;
        highSurrogate = code;
        continue;
      }
      if (code >= 0xDC00 && code < 0xE000) {
        if (!highSurrogate) return std::nullopt;
        code = 0x10000 + ((highSurrogate - 0xD800) << 10) + (code - 0xDC00);
        highSurrogate = 0;
      } else if (highSurrogate || code > 0x10FFFF) {
        return std::nullopt;
      }
      platform::AppendSystemChar(out, code);
    } else {
      return std::nullopt;
    }
  }
  if (highSurrogate) return std::nullopt;
  return out;
}

}  // namespace

RecoveredPage RecoverPage(std::string_view page, std::string_view userId, std::string_view password) {
  // A page of either format holds one table; a page locked again holds the
  // table of the outer lock first.
  std::optional<DefaultTable> defaultTable = FindDefaultTable(page);
  std::optional<strong::StrongTable> strongTable = strong::FindStrongTable(page);
  if (strongTable && (!defaultTable || strongTable->begin < defaultTable->begin))
    return RecoverStrong(page, *strongTable, userId, password);
  if (defaultTable) return RecoverDefault(page, *defaultTable, userId, password);
  return RecoveredPage{};
}

std::optional<PageFormat> ProtectedPageFormat(std::string_view page) {
  std::optional<DefaultTable> defaultTable = FindDefaultTable(page);
  std::optional<strong::StrongTable> strongTable = strong::FindStrongTable(page);
  if (strongTable && (!defaultTable || strongTable->begin < defaultTable->begin)) return PageFormat::kStrong;
  if (defaultTable) return PageFormat::kCompatible;
  return std::nullopt;
}

std::optional<std::string> UnwrapTextPage(std::string_view content) {
  constexpr std::string_view kStart = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  constexpr std::string_view kBody = "</title>\n</head>\n<body>\n<pre>";
  constexpr std::string_view kEnd = "</pre>\n</body>\n</html>\n";
  if (content.substr(0, kStart.size()) != kStart || content.size() < kStart.size() + kEnd.size() ||
      content.substr(content.size() - kEnd.size()) != kEnd)
    return std::nullopt;
  const std::size_t body = content.find(kBody, kStart.size());
  if (body == std::string_view::npos || body + kBody.size() > content.size() - kEnd.size()) return std::nullopt;
  const std::size_t from = body + kBody.size();
  return Unescape(content.substr(from, content.size() - kEnd.size() - from));
}

}  // namespace quorvel
