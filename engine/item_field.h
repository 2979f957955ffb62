/* One field of an entry in the launcher's item store, read the one way that
 * the writer, the restore and the console tool all read it: the size cell
 * set to the field's capacity (LAYOUT_TEXT_CAPACITY for a text, its width
 * for a number), a text cut to LAYOUT_TEXT_CAPACITY - 1 bytes and
 * terminated, a number taken from its 2 or 4 bytes, little endian. The set
 * stays the caller's. */
#pragma once
#include "launcher/KStdLib.h"
#include "layout/layout.h"

#include <stdint.h>

struct StoredItemField {
  char text[LAYOUT_TEXT_CAPACITY]; /* a text field's value, terminated; "" for a number */
  uint32_t number;                 /* a number field's value (0 to 65535 for two bytes); 0 for a text */
};

/* Whether the item store has `field` of (group, item) in `set` (KBIGet gave
 * 1); *out then holds its value, and is left unspecified otherwise. */
bool ReadItemField(KBISET set, int group, int item, const LayoutField &field, StoredItemField *out);
