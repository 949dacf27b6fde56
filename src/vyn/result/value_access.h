// Private access to the representation of Value and PropertyValue, for the
// algorithms of this module (value.cc, value_key.cc). Nothing outside
// src/vyn/result/ includes this header.
#pragma once

#include "vyn/result/value.h"

namespace vyn {

struct ValueAccess {
  static const Value::Rep& rep(const Value& v) { return v.v_; }
  static Value::Rep& rep(Value& v) { return v.v_; }
  static const PropertyValue::Rep& rep(const PropertyValue& v) { return v.v_; }
  static PropertyValue::Rep& rep(PropertyValue& v) { return v.v_; }
};

}  // namespace vyn
