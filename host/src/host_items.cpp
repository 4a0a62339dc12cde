// host_items.cpp - the reference host's items.
#include "host_items.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "host_text.h"

namespace talvik::host {

namespace {

struct TypeName {
  const char* name;
  VARTYPE vt;
};
constexpr TypeName kTypes[] = {
    {"i1", VT_I1},   {"i2", VT_I2},   {"i4", VT_I4}, {"i8", VT_I8},     {"ui1", VT_UI1},  {"ui2", VT_UI2},
    {"ui4", VT_UI4}, {"ui8", VT_UI8}, {"r4", VT_R4}, {"r8", VT_R8},     {"bool", VT_BOOL}, {"text", VT_BSTR},
};

VARTYPE typeOf(const std::string& name) {
  for (const TypeName& t : kTypes) {
    if (name == t.name) return t.vt;
  }
  throw std::invalid_argument("unknown item type '" + name + "'");
}

// Fills an initialised VARIANT of type vt from text (empty text: zero).
void parseValue(VARTYPE vt, const std::string& text, VARIANT* out) {
  errno = 0;
  char* end = nullptr;
  const char* begin = text.c_str();
  auto integer = [&] {
    long long v = text.empty() ? 0 : std::strtoll(begin, &end, 0);
    if (!text.empty() && (*end != '\0' || errno != 0)) throw std::invalid_argument("bad number '" + text + "'");
    return v;
  };
  auto unsignedInteger = [&] {
    unsigned long long v = text.empty() ? 0 : std::strtoull(begin, &end, 0);
    if (!text.empty() && (*end != '\0' || errno != 0)) throw std::invalid_argument("bad number '" + text + "'");
    return v;
  };
  auto real = [&] {
    double v = text.empty() ? 0 : std::strtod(begin, &end);
    if (!text.empty() && *end != '\0') throw std::invalid_argument("bad number '" + text + "'");
    return v;
  };
  out->vt = vt;
  switch (vt) {
    case VT_I1: out->u.cVal = static_cast<int8_t>(integer()); break;
    case VT_I2: out->u.iVal = static_cast<int16_t>(integer()); break;
    case VT_I4: out->u.lVal = static_cast<int32_t>(integer()); break;
    case VT_I8: out->u.llVal = integer(); break;
    case VT_UI1: out->u.bVal = static_cast<uint8_t>(unsignedInteger()); break;
    case VT_UI2: out->u.uiVal = static_cast<uint16_t>(unsignedInteger()); break;
    case VT_UI4: out->u.ulVal = static_cast<uint32_t>(unsignedInteger()); break;
    case VT_UI8: out->u.ullVal = unsignedInteger(); break;
    case VT_R4: out->u.fltVal = static_cast<float>(real()); break;
    case VT_R8: out->u.dblVal = real(); break;
    case VT_BOOL: out->u.boolVal = (text == "true" || text == "1") ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: {
      std::u16string wide = toUtf16(text);
      out->u.bstrVal = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
      break;
    }
  }
}

}  // namespace

HostItems::~HostItems() {
  for (auto& [name, item] : items_) VariantClear(&item->value);
}

void HostItems::define(const std::string& spec) {
  std::string name = spec;
  std::string type;
  std::string value;
  size_t colon = spec.find(':');
  if (colon != std::string::npos) {
    name = spec.substr(0, colon);
    std::string rest = spec.substr(colon + 1);
    size_t equals = rest.find('=');
    type = rest.substr(0, equals);
    if (equals != std::string::npos) value = rest.substr(equals + 1);
  }
  if (name.empty()) throw std::invalid_argument("item without a name: '" + spec + "'");

  auto item = std::make_unique<Item>();
  item->id16 = toUtf16(name);
  item->record.subscriptionItemId = item->id16.c_str();
  item->record.octItemId = item->id16.c_str();
  VariantInit(&item->value);
  if (!type.empty()) parseValue(typeOf(type), value, &item->value);

  std::lock_guard<std::mutex> guard(lock_);
  auto& slot = items_[name];
  if (slot) {
    VariantClear(&slot->value);
  } else {
    order_.push_back(name);
  }
  slot = std::move(item);
}

std::vector<std::string> HostItems::names() const {
  std::lock_guard<std::mutex> guard(lock_);
  return order_;
}

const OctItemRecord* HostItems::record(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : &it->second->record;
}

bool HostItems::read(const std::string& name, VARIANT* value, uint16_t* quality, uint64_t* timestamp) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  if (it == items_.end()) return false;
  VariantCopy(value, &it->second->value);
  *quality = it->second->quality;
  *timestamp = it->second->timestamp;
  return true;
}

bool HostItems::write(const std::string& name, const VARIANT* value, uint16_t quality, uint64_t timestamp) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  if (it == items_.end()) return false;
  if (value != nullptr) VariantCopy(&it->second->value, value);
  it->second->quality = quality;
  it->second->timestamp = timestamp;
  return true;
}

std::string HostItems::describe(const VARIANT& value) {
  std::ostringstream os;
  const auto& u = value.u;
  switch (value.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: os << "I1 " << static_cast<int>(u.cVal); break;
    case VT_I2: os << "I2 " << u.iVal; break;
    case VT_I4: os << "I4 " << u.lVal; break;
    case VT_INT: os << "INT " << u.intVal; break;
    case VT_I8: os << "I8 " << u.llVal; break;
    case VT_UI1: os << "UI1 " << static_cast<unsigned>(u.bVal); break;
    case VT_UI2: os << "UI2 " << u.uiVal; break;
    case VT_UI4: os << "UI4 " << u.ulVal; break;
    case VT_UINT: os << "UINT " << u.uintVal; break;
    case VT_UI8: os << "UI8 " << u.ullVal; break;
    case VT_R4: os << "R4 " << u.fltVal; break;
    case VT_R8: os << "R8 " << u.dblVal; break;
    case VT_DATE: os << "DATE " << u.date; break;
    case VT_CY: os << "CY " << static_cast<double>(u.cyVal.int64) / 10000.0; break;
    case VT_BOOL: os << "BOOL " << (u.boolVal != 0 ? "true" : "false"); break;
    case VT_BSTR:
      os << "BSTR \"" << (u.bstrVal != nullptr ? toUtf8(std::u16string_view(u.bstrVal, SysStringLen(u.bstrVal))) : "")
         << '"';
      break;
    default:
      if ((value.vt & VT_ARRAY) != 0 && u.parray != nullptr) {
        os << "ARRAY of type " << (value.vt & ~VT_ARRAY) << ", " << u.parray->cElements << " elements";
      } else {
        os << "type " << value.vt;
      }
      break;
  }
  return os.str();
}

}  // namespace talvik::host
