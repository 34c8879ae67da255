#include "engine/text_charset.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/codepage.h"

namespace quorvel {
namespace {

std::string NormalizedLabel(std::string_view label) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!label.empty() && isSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && isSpace(label.back())) label.remove_suffix(1);
  return platform::AsciiLower(label);
}

struct LabelGroup {
  const char* iconvName;
  std::initializer_list<const char*> labels;
};

// The labels of the web's encoding table that pages use, each with the
// encoding browsers read for it. Browsers read the Latin-1 labels as
// windows-1252, the GB2312 ones with the GB18030 decoder, Shift_JIS as
// Microsoft's code page 932, EUC-KR as code page 949 and Big5 with the
// Hong Kong additions; iconv has each of these under the name given.
const LabelGroup kLabelGroups[] = {
    {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"CP1252", {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
                "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii",
                "windows-1252", "x-cp1252", "x-user-defined"}},
    {"CP1254", {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
                "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"CP874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"CP932", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"GB18030", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
                 "x-gbk", "gb18030"}},
    {"BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"CP949", {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
               "ksc5601", "ksc_5601", "windows-949"}},
    {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", {"koi8-ru", "koi8-u"}},
    {"CP866", {"866", "cp866", "csibm866", "ibm866"}},
    {"MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"UTF-16BE", {"unicodefffe", "utf-16be"}},
};

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

struct UchardetDeleter {
  void operator()(uchardet* detector) const { uchardet_delete(detector); }
};

}  // namespace

std::string IconvNameForLabel(std::string_view label) {
  const std::string name = NormalizedLabel(label);
  if (name.empty()) return "";
  for (const LabelGroup& group : kLabelGroups) {
    for (const char* known : group.labels) {
      if (name == known) return group.iconvName;
    }
  }
  // windows-1250 ... windows-1258 (also as cp125x and x-cp125x).
  for (const char* prefix : {"windows-125", "cp125", "x-cp125"}) {
    std::string_view p(prefix);
    if (name.size() == p.size() + 1 && name.compare(0, p.size(), p) == 0 && name.back() >= '0' &&
        name.back() <= '8')
      return std::string("CP125") + name.back();
  }
  // The other ISO 8859 parts, in their usual spellings.
  for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-", "iso8859"}) {
    std::string_view p(prefix);
    if (name.compare(0, p.size(), p) != 0) continue;
    std::string part = name.substr(p.size());
    if (auto colon = part.find(':'); colon != std::string::npos) part.resize(colon);
    for (const char* known : {"2", "3", "4", "5", "6", "7", "8", "10", "13", "14", "15", "16"}) {
      if (part == known) return "ISO-8859-" + part;
    }
  }
  return "";
}

ByteOrderMark FindByteOrderMark(std::string_view bytes) {
  auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (startsWith("\xEF\xBB\xBF")) return {"UTF-8", 3};
  if (startsWith("\xFF\xFE")) return {"UTF-16LE", 2};
  if (startsWith("\xFE\xFF")) return {"UTF-16BE", 2};
  return {};
}

bool IsValidUtf8(std::string_view bytes, bool mayBeCut) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const platform::Utf8Lead lead = platform::Utf8LeadOf(c);
    if (lead.length == 0) return false;
    for (std::size_t k = 1; k < lead.length; ++k) {
      if (i + k >= n) return mayBeCut;
      if (!platform::FitsUtf8(lead, k, p[i + k])) return false;
    }
    i += lead.length;
  }
  return true;
}

std::string GuessCharset(std::string_view sample) {
  std::unique_ptr<uchardet, UchardetDeleter> detector(uchardet_new());
  if (!detector) return "";
  if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return "";
  uchardet_data_end(detector.get());
  const char* found = uchardet_get_charset(detector.get());
  if (!found || !*found) return "";
  return IconvNameForLabel(found);
}

std::string DetectTextCharset(std::string_view sample, bool sampleIsWholeFile) {
  if (ByteOrderMark mark = FindByteOrderMark(sample); mark.length > 0) return mark.charset;
  if (IsValidUtf8(sample, !sampleIsWholeFile)) return "UTF-8";
  std::string guess = GuessCharset(sample);
  // The detector may name UTF-8 for text that is not quite; the bytes say
  // otherwise here.
  if (!guess.empty() && guess != "UTF-8" && IsKnownCharset(guess)) return guess;
  return "CP1252";
}

bool IsKnownCharset(const std::string& iconvName) {
  iconv_t probe = iconv_open("UTF-8", iconvName.c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(probe);
  return true;
}

CharsetDecoder::CharsetDecoder(const std::string& iconvName)
    : converter_(nullptr), undefinedBytesAsLatin1_(iconvName == "CP1252") {
  iconv_t converter = iconv_open("UTF-8", iconvName.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "UTF-8");
  converter_ = converter;
}

CharsetDecoder::~CharsetDecoder() {
  if (converter_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(converter_));
}

void CharsetDecoder::Decode(std::string_view chunk, std::string& out) {
  if (pending_.empty()) {
    Convert(chunk.data(), chunk.size(), false, out);
    return;
  }
  // Complete the cut sequence with the first bytes of this chunk; what is
  // left of the chunk then goes through on its own.
  std::string joined = std::move(pending_);
  pending_.clear();
  const std::size_t borrowed = std::min<std::size_t>(chunk.size(), 8);
  const std::size_t pendingLength = joined.size();
  joined.append(chunk.substr(0, borrowed));
  Convert(joined.data(), joined.size(), false, out);
  // Convert() kept whatever of `joined` it could not finish; if it reached
  // into the borrowed bytes, those are consumed from the chunk.
  const std::size_t usedOfJoined = joined.size() - pending_.size();
  if (usedOfJoined <= pendingLength) {
    // Still incomplete (a very short chunk): keep waiting.
    return;
  }
  const std::size_t usedOfChunk = usedOfJoined - pendingLength;
  pending_.clear();
  Convert(chunk.data() + usedOfChunk, chunk.size() - usedOfChunk, false, out);
}

void CharsetDecoder::Finish(std::string& out) {
  std::string rest = std::move(pending_);
  pending_.clear();
  Convert(rest.data(), rest.size(), true, out);
  // Flush any shift state (ISO-2022-JP).
  char buffer[16];
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(static_cast<iconv_t>(converter_), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
}

void CharsetDecoder::Convert(const char* data, std::size_t length, bool final, std::string& out) {
  iconv_t converter = static_cast<iconv_t>(converter_);
  char* in = const_cast<char*>(data);
  std::size_t inLeft = length;
  while (inLeft > 0) {
    const std::size_t start = out.size();
    const std::size_t room = inLeft * 4 + 16;
    out.resize(start + room);
    char* outPtr = out.data() + start;
    std::size_t outLeft = room;
    const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    out.resize(start + (room - outLeft));
    if (result != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) continue;
    if (error == EINVAL && !final) {
      // Cut by the end of the chunk: finish it with the next one.
      pending_.assign(in, inLeft);
      return;
    }
    // An invalid sequence (or one the input ended in): one byte becomes one
    // replacement character, and decoding goes on after it.
    const auto byte = static_cast<unsigned char>(*in);
    if (undefinedBytesAsLatin1_ && byte >= 0x80 && byte <= 0x9F) {
      out += static_cast<char>(0xC2);
      out += static_cast<char>(byte);
    } else {
      out += kReplacement;
    }
    ++in;
    --inLeft;
  }
}

std::string DecodeToUtf8(std::string_view bytes, const std::string& iconvName) {
  ByteOrderMark mark = FindByteOrderMark(bytes);
  if (mark.length > 0 && mark.charset == iconvName) bytes.remove_prefix(mark.length);
  CharsetDecoder decoder(iconvName);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  decoder.Decode(bytes, out);
  decoder.Finish(out);
  return out;
}

}  // namespace quorvel
