// Character sets of the files a lock run reads: the names pages give them,
// byte order marks, guessing the encoding of a file that names none, and a
// streaming decoder from any of them to UTF-8 (glibc's iconv underneath).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// The iconv name of the encoding a browser reads for `label` (as pages write
// it: "Shift_JIS", "latin1", "gb2312", any letter case, spaces around).
// Labels browsers read as another encoding give that one: "iso-8859-1" and
// "ascii" give windows-1252, "gb2312" and "gbk" give GB18030. "" for a label
// browsers do not know.
std::string IconvNameForLabel(std::string_view label);

// The encoding a byte order mark at the start of `bytes` names ("UTF-8",
// "UTF-16LE" or "UTF-16BE") and the mark's length; "" and 0 when there is
// none.
struct ByteOrderMark {
  std::string charset;
  std::size_t length = 0;
};
ByteOrderMark FindByteOrderMark(std::string_view bytes);

// True when `bytes` is valid UTF-8. With `mayBeCut`, a sequence that the end
// of `bytes` cuts short counts as valid (for a sample from a longer file).
bool IsValidUtf8(std::string_view bytes, bool mayBeCut = false);

// The iconv name of the encoding the charset detector (uchardet) finds for
// `sample`; "" when it cannot tell.
std::string GuessCharset(std::string_view sample);

// The encoding of a plain-text file from a sample of it (its start, or all
// of it): its byte order mark; else UTF-8 when the sample is valid UTF-8;
// else the detector's guess; else windows-1252.
std::string DetectTextCharset(std::string_view sample, bool sampleIsWholeFile);

// Decodes bytes of one encoding into UTF-8, chunk by chunk. An invalid
// sequence becomes U+FFFD, as browsers show it; a sequence cut by the end of
// a chunk is completed by the next one.
class CharsetDecoder {
 public:
  // `iconvName` must be known to iconv (see IsKnownCharset); an unknown one
  // decodes as UTF-8.
  explicit CharsetDecoder(const std::string& iconvName);
  ~CharsetDecoder();
  CharsetDecoder(const CharsetDecoder&) = delete;
  CharsetDecoder& operator=(const CharsetDecoder&) = delete;

  // Appends the UTF-8 of `chunk` to `out`.
  void Decode(std::string_view chunk, std::string& out);
  // The input has ended: a sequence left incomplete becomes U+FFFD.
  void Finish(std::string& out);

 private:
  void Convert(const char* data, std::size_t length, bool final, std::string& out);

  void* converter_;               // iconv_t
  bool undefinedBytesAsLatin1_;   // windows-1252: its five unassigned bytes read as U+0081 etc.
  std::string pending_;           // an incomplete sequence from the previous chunk
};

// True when iconv can decode `iconvName`.
bool IsKnownCharset(const std::string& iconvName);

// `bytes` in `iconvName` as UTF-8, without a byte order mark.
std::string DecodeToUtf8(std::string_view bytes, const std::string& iconvName);

}  // namespace quorvel
