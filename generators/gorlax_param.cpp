/*
 * Looks up and drives the rows of a generator's parameter table. A row is found by its key, and
 * its value is read or written through the getter or setter its type selects.
 */
#include "generators/gorlax_param.h"

#include <cstring>

const gorlax_param* gorlax_param_find(gorlax_param_table table, const char* key) {
  // A linear search that returns the first row with the key; a null key finds nothing.
  for (const gorlax_param& p : table)
    if (key && std::strcmp(p.key, key) == 0) return &p;
  return nullptr;
}

int gorlax_param_index(gorlax_param_table table, const gorlax_param* row) {
  // Valid only for a row that points into this table.
  return static_cast<int>(row - table.data());
}

double gorlax_param_get(const gorlax_param& p, const int element) {
  switch (p.type) {
    case param_type::f32: return p.get_f();
    case param_type::f32_array: return p.get_at(element);
    case param_type::i32:
    case param_type::on_off:
    case param_type::choice: return p.get_i();
  }
  // Reached only for a type outside the listed enumerators.
  return 0.0;
}

double gorlax_param_set(const gorlax_param& p, const double value, const int element) {
  switch (p.type) {
    case param_type::f32: p.set_f(static_cast<float>(value)); break;
    case param_type::f32_array: p.set_at(element, static_cast<float>(value)); break;
    case param_type::i32:
    case param_type::on_off:
    case param_type::choice: p.set_i(static_cast<int>(value)); break;
  }
  // Reads back through the getter, so a refused or changed value shows: setting 2.9 on an i32 row
  // passes 2, and a refused value returns the old one.
  return gorlax_param_get(p, element);
}
