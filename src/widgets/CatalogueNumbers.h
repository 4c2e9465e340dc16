#ifndef VELQUIN_CATALOGUENUMBERS_H
#define VELQUIN_CATALOGUENUMBERS_H

#include "common.h"

// Numbers in catalogue attributes are read leniently, the way the C library's
// atoi and atof read them: leading blanks are skipped, the number that starts
// there is taken and whatever follows it is ignored; no number reads 0.

// Optional sign and decimal digits. Values beyond the int range saturate at
// its ends instead of wrapping.
int ParseCatalogueInteger(const wxString& text);

// The longest decimal number: optional sign, digits with an optional "."
// decimal point, an optional exponent. Always read with "." as the decimal
// point, whatever the locale; "inf", "nan" and hexadecimal forms are not
// numbers here and read 0.
double ParseCatalogueDecimal(const wxString& text);

#endif
