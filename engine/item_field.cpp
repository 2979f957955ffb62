// Reading one field from the launcher's item store (engine/item_field.h).
#include "engine/item_field.h"

#include <string.h>

bool ReadItemField(KBISET set, int group, int item, const LayoutField &field, StoredItemField *out) {
  if (field.value == FIELD_TEXT) {
    memset(out->text, 0, sizeof out->text);
    int size = LAYOUT_TEXT_CAPACITY;
    if (KBIGet(set, group, item, field.code, out->text, &size) != 1) return false;
    // The store need not terminate a text that fills the buffer.
    out->text[LAYOUT_TEXT_CAPACITY - 1] = '\0';
    out->number = 0;
    return true;
  }
  unsigned char cell[4] = {0, 0, 0, 0};
  int size = field.value;
  if (KBIGet(set, group, item, field.code, cell, &size) != 1) return false;
  uint32_t value = (uint32_t)cell[0] | (uint32_t)cell[1] << 8;
  if (field.value == FIELD_4_BYTES) value |= (uint32_t)cell[2] << 16 | (uint32_t)cell[3] << 24;
  out->text[0] = '\0';
  out->number = value;
  return true;
}
