#include "platform/errors.h"

#include <cerrno>
#include <string>

namespace zelkor {
namespace {

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "zelkor.platform"; }
  std::string message(int value) const override {
    switch (static_cast<PlatformError>(value)) {
      case PlatformError::kNotRegularFile: return "not a regular file";
      case PlatformError::kForeignLink: return "a symbolic link another user owns: not followed";
    }
    return "unknown platform error";
  }
};

}  // namespace

const std::error_category& PlatformCategory() {
  static const Category category;
  return category;
}

std::error_code make_error_code(PlatformError e) { return {static_cast<int>(e), PlatformCategory()}; }

std::error_code LastSystemError() { return {errno, std::system_category()}; }

}  // namespace zelkor
