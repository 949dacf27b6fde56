/*
 * Builds method docstrings in the form from which CPython splits off __text_signature__ and
 * __doc__.
 */
#include "vyn/python/pyclass.h"

namespace vyn::python {

std::string method_doc(const Signature& sig, const char* description) {
  std::string doc = text_signature(sig);
  doc += "\n--\n\n";
  if (description != nullptr) doc += description;
  return doc;
}

}  // namespace vyn::python
