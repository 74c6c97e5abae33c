/*
 * Turns a request target into a regular file under the web root in two stages. The target is first
 * decoded and split into names as plain text, which refuses "..", backslashes and bad escapes
 * before the disk is touched. The joined path is then made canonical and compared with the
 * canonical root, which catches symbolic links leading out. Each refusal is the same nullopt,
 * whatever its cause.
 */
#include "server/http/StaticFiles.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace ostrel::detail::server {
namespace fs = std::filesystem;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The target's path with %XX escapes decoded; nullopt for a bad escape or a NUL.
std::optional<std::string> DecodeTargetPath(std::string_view target) {
  // Cut before decoding, so an escaped "%3F" stays part of the file name; with neither mark
  // present, npos keeps the whole target.
  target = target.substr(0, target.find_first_of("?#"));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      // Both digits must be there: "%4" at the end is refused, while "%41" gives 4 * 16 + 1 = 65,
      // an 'A'.
      if (i + 2 >= target.size()) return std::nullopt;
      const int hi = HexDigit(target[i + 1]);
      const int lo = HexDigit(target[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so that "%00" is caught too; system calls would end the name there.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// Compares whole components, so root /srv/web does not cover /srv/web2/a. Both paths must already
// be canonical.
bool IsInside(const fs::path& root, const fs::path& file) {
  auto r = root.begin();
  auto f = file.begin();
  for (; r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (f == file.end() || *r != *f) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> ResolveStaticFile(const fs::path& root, std::string_view target) {
  const std::optional<std::string> decoded = DecodeTargetPath(target);
  if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;

  fs::path relative;
  std::size_t pos = 1;
  // Splitting follows decoding, so "%2e%2e" is refused like ".."; in "/a//b" the empty name is
  // dropped.
  while (pos <= decoded->size()) {
    const std::size_t end = std::min(decoded->find('/', pos), decoded->size());
    const std::string_view name = std::string_view{*decoded}.substr(pos, end - pos);
    if (name == ".." || name.find('\\') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && name != ".") relative /= fs::path{std::string{name}};
    pos = end + 1;
  }
  if (relative.empty()) return std::nullopt;

  std::error_code ec;
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path realFile = fs::canonical(realRoot / relative, ec);
  if (ec || !IsInside(realRoot, realFile)) return std::nullopt;
  if (!fs::is_regular_file(realFile, ec)) return std::nullopt;
  return realFile;
}

std::string_view ContentTypeFor(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".map") return "application/json";
  return "application/octet-stream";
}

}  // namespace ostrel::detail::server
