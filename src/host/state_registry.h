#pragma once
// Managed state: one value per type for the application's life, found by
// type alone. A second registration of a type is a fatal start-up error.
#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "util/result.h"

namespace kestova::host {

class StateRegistry {
 public:
  // Constructs the value in place. Fails (without replacing anything) when a
  // value of the type is already managed; the builder treats that as fatal.
  template <class T, class... Args>
  Status manage(Args&&... args) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) {
      return error("state for type '" + type_name<T>() + "' is already being managed");
    }
    it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return {};
  }

  // The one registered value; nullptr when the type was never registered.
  template <class T>
  T* try_get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  T& get() const {
    return *try_get<T>();
  }

  std::size_t size() const { return values_.size(); }

  // The type's name as written in source ("kestova::JoinTicket").
  template <class T>
  static std::string type_name() {
    int status = 0;
    char* readable = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : typeid(T).name();
    std::free(readable);
    return name;
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace kestova::host
