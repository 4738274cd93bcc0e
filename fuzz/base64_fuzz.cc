// The tolerant Base64 decoder against a transcription of the host's
// non-strict a2b_base64 state machine, and encode/decode round trips.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zel/boxcrypt.h"
#include "zel/error.h"

namespace {

// Success, or one of the three rejections, each matched below to the message the decoder must
// give.
enum class Outcome { ok, not_ascii, one_extra, bad_padding };

// One character at a time, keeping the position inside the group and the
// pending bits, as the host decoder does.
Outcome reference_decode(std::string_view text, std::string& out) {
  // Any byte at or above 0x80 rejects the whole input before decoding starts.
  for (const unsigned char c : text) {
    if (c >= 0x80) return Outcome::not_ascii;
  }
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // quad is the position inside the four-character group, pads counts "=" since the last data
  // character, left holds the pending bits.
  int quad = 0;
  int pads = 0;
  unsigned left = 0;
  for (const char c : text) {
    if (c == '=') {
      // Padding ends decoding only after at least two data characters in the group; for "QQ=="
      // quad is 2 and the second "=" reaches 2+2=4, giving "A" and ignoring anything after.
      if (quad >= 2 && quad + ++pads >= 4) return Outcome::ok;
      continue;
    }
    const std::size_t v = kAlphabet.find(c);
    // Characters outside the alphabet are skipped silently.
    if (v == std::string_view::npos) continue;
    // A data character resets pads, so an earlier stray "=" no longer counts.
    pads = 0;
    switch (quad) {
      case 0: left = static_cast<unsigned>(v); break;
      // Six pending bits join the top two of v; the low four wait for the next character.
      case 1: out += static_cast<char>((left << 2) | (v >> 4)); left = v & 0x0F; break;
      case 2: out += static_cast<char>((left << 4) | (v >> 2)); left = v & 0x03; break;
      case 3: out += static_cast<char>((left << 6) | v); break;
    }
    quad = (quad + 1) % 4;
  }
  // One leftover character holds only six bits, too few for a byte.
  if (quad == 1) return Outcome::one_extra;
  if (quad != 0) return Outcome::bad_padding;
  return Outcome::ok;
}

}  // namespace

// Runs the reference and the decoder on the same input and demands the same outcome, the same
// bytes and, on rejection, the matching message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string expected;
  const Outcome want = reference_decode(input, expected);
  try {
    const std::string got = boxcrypt::base64_decode_tolerant(input);
    // The decoder may succeed only where the reference succeeds.
    FUZZ_CHECK(want == Outcome::ok, "decoded what the reference rejects: " + fuzz::show(input));
    FUZZ_CHECK(got == expected, fuzz::show(input) + " gave " + fuzz::show(got) + ", expected " + fuzz::show(expected));
  } catch (const Error& e) {
    FUZZ_CHECK(e.kind() == ErrorKind::value, e.message());
    FUZZ_CHECK(want != Outcome::ok, "rejected " + fuzz::show(input) + ": " + e.message());
    const std::string& m = e.message();
    switch (want) {
      case Outcome::not_ascii: FUZZ_CHECK(m == "string argument should contain only ASCII characters", m); break;
      case Outcome::one_extra: FUZZ_CHECK(m.find("cannot be 1 more than a multiple of 4") != std::string::npos, m); break;
      case Outcome::bad_padding: FUZZ_CHECK(m == "Incorrect padding", m); break;
      case Outcome::ok: break;
    }
  }

  // Any bytes survive encoding and decoding unchanged.
  const std::string encoded = boxcrypt::base64_encode(input);
  // Four characters per started group of three bytes: 4 input bytes give (4+2)/3*4 = 8.
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4, fuzz::show(encoded));
  FUZZ_CHECK(boxcrypt::base64_decode_tolerant(encoded) == input, fuzz::show(input));
  return 0;
}
