// The floor of each recorded call: the OpenSSL primitives it made, on the
// bytes it gave them, replayed with the algorithms fetched once and one
// digest and one cipher context reused, as tight as C can call them.
//
// Also a no-op function of up to nine positional arguments, converted to
// nothing: called with a call's own arguments, it is the price of crossing
// into an extension module once.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {

// One primitive as primitive_trace.c wrote it.
struct Step {
  char event;
  int flag;
  std::string bytes;
  std::uint64_t size;
};

class Floor {
 public:
  explicit Floor(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Step>* current = nullptr;
    for (std::size_t pos = 0; pos < data.size();) {
      if (data.size() - pos < 10) throw std::runtime_error("truncated trace " + path);
      Step step{data[pos], static_cast<unsigned char>(data[pos + 1]), {}, 0};
      for (int i = 0; i < 8; ++i) step.size |= std::uint64_t{static_cast<unsigned char>(data[pos + 2 + i])} << (8 * i);
      pos += 10;
      const bool has_bytes = step.event != 'r' && step.event != 'E';
      if (has_bytes) {
        if (data.size() - pos < step.size) throw std::runtime_error("truncated trace " + path);
        step.bytes = data.substr(pos, step.size);
        pos += step.size;
      }
      if (step.event == 'B') {
        names_.push_back(step.bytes);
        current = &calls_[step.bytes];
        current->clear();
      } else if (step.event == 'E') {
        current = nullptr;
      } else if (current != nullptr) {
        largest_ = std::max<std::uint64_t>(largest_, step.size);
        current->push_back(std::move(step));
      }
    }
    md_ = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    md_ctx_ = EVP_MD_CTX_new();
    cipher_ctx_ = EVP_CIPHER_CTX_new();
    if (!md_ || !cipher_ || !md_ctx_ || !cipher_ctx_) throw std::runtime_error("OpenSSL set-up failed");
    out_.resize(largest_ * 2 + 64);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;
  ~Floor() {
    EVP_CIPHER_CTX_free(cipher_ctx_);
    EVP_MD_CTX_free(md_ctx_);
    EVP_CIPHER_free(cipher_);
    EVP_MD_free(md_);
  }

  const std::vector<std::string>& names() const { return names_; }

  std::size_t steps(const std::string& name) const { return call(name).size(); }

  // Seconds taken by `iterations` replays of the call's primitives.
  double time(const std::string& name, std::size_t iterations) {
    const std::vector<Step>& steps = call(name);
    nb::gil_scoped_release unlocked;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < iterations; ++i) {
      for (const Step& step : steps) run(step);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  const std::vector<Step>& call(const std::string& name) const {
    const auto found = calls_.find(name);
    if (found == calls_.end()) throw nb::key_error(name.c_str());
    return found->second;
  }

  void run(const Step& step) {
    auto* out = out_.data();
    const auto* in = reinterpret_cast<const unsigned char*>(step.bytes.data());
    const int size = static_cast<int>(step.size);
    unsigned int digest_size = 0;
    int written = 0;
    int ok = 1;
    switch (step.event) {
      case 'i': ok = EVP_DigestInit_ex2(md_ctx_, md_, nullptr); break;
      case 'u': ok = EVP_DigestUpdate(md_ctx_, in, step.size); break;
      case 'f': ok = EVP_DigestFinal_ex(md_ctx_, out, &digest_size); break;
      case 'c': ok = EVP_CipherInit_ex2(cipher_ctx_, cipher_, in, in + 32, step.flag, nullptr); break;
      case 'p': ok = EVP_CIPHER_CTX_set_padding(cipher_ctx_, step.flag); break;
      case 'x': ok = EVP_CipherUpdate(cipher_ctx_, out, &written, in, size); break;
      case 'z': ok = EVP_CipherFinal_ex(cipher_ctx_, out, &written); break;
      case 'e': EVP_EncodeBlock(out, in, size); break;
      case 'd': EVP_DecodeBlock(out, in, size); break;
      case 'r': ok = RAND_bytes(out, size); break;
      default: throw std::runtime_error(std::string("unknown trace event ") + step.event);
    }
    // A failed replay would time less than the call did; a final that finds bad padding is the one failure a
    // decryption replay may see, since the call checks padding itself.
    if (ok != 1 && step.event != 'z') throw std::runtime_error(std::string("replay of event ") + step.event + " failed");
  }

  std::vector<std::string> names_;
  std::map<std::string, std::vector<Step>> calls_;
  std::uint64_t largest_ = 0;
  std::vector<unsigned char> out_;
  EVP_MD* md_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
  EVP_MD_CTX* md_ctx_ = nullptr;
  EVP_CIPHER_CTX* cipher_ctx_ = nullptr;
};

}  // namespace

NB_MODULE(floor, m) {
  using nb::literals::operator""_a;
  using H = nb::handle;
  m.def("noop", [](H, H, H, H, H, H, H, H, H) {}, "a"_a = nb::none(), "b"_a = nb::none(), "c"_a = nb::none(),
        "d"_a = nb::none(), "e"_a = nb::none(), "f"_a = nb::none(), "g"_a = nb::none(), "h"_a = nb::none(),
        "i"_a = nb::none());
  nb::class_<Floor>(m, "Floor")
      .def(nb::init<const std::string&>())
      .def("names", &Floor::names)
      .def("steps", &Floor::steps)
      .def("time", &Floor::time);
}
