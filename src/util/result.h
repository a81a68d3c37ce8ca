#pragma once
// A value or an error text. Fallible operations across the core, the host and
// the platform layers return this instead of throwing.
#include <string>
#include <utility>
#include <variant>

namespace kestova {

struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

// Success or an error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e.text)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }

 private:
  std::string err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace kestova

// Evaluates `expr` (a Status or any Result); when it failed, returns its error
// text from the enclosing function, which returns a Status or any Result.
// A macro, since only a macro can return from its caller.
#define KESTOVA_TRY(expr)                                                 \
  do {                                                                    \
    if (auto&& kestova_try_result_ = (expr); !kestova_try_result_.ok()) { \
      return ::kestova::error(kestova_try_result_.error());               \
    }                                                                     \
  } while (false)

// Evaluates `expr` (any Result); when it failed, returns its error text from
// the enclosing function, as KESTOVA_TRY does; otherwise declares `decl`
// with the value moved out:
//   KESTOVA_TRY_ASSIGN(auto display, X11Display::connect());
//   KESTOVA_TRY_ASSIGN(const std::size_t index, variant_of(json));
// It expands to statements of the enclosing scope (the name it declares
// lives on), so it cannot stand as the single statement of an if or a loop.
#define KESTOVA_TRY_ASSIGN(decl, expr) KESTOVA_TRY_ASSIGN_(decl, expr, KESTOVA_TRY_NAME_(kestova_try_value_, __LINE__))
#define KESTOVA_TRY_NAME_(a, b) KESTOVA_TRY_NAME2_(a, b)
#define KESTOVA_TRY_NAME2_(a, b) a##b
#define KESTOVA_TRY_ASSIGN_(decl, expr, tmp)           \
  auto tmp = (expr);                                   \
  if (!tmp.ok()) return ::kestova::error(tmp.error()); \
  decl = std::move(tmp).value()
