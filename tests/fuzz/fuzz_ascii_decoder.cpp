// Arbitrary chunks through the ASCII decoder of the demo description, with
// and without formulas, under two framings.

#include "FuzzToolkit.h"
#include "PacketDecoder.h"

#include <algorithm>
#include <vector>

namespace
{
// Builds the eight-field layout shared by every run: floats, integers with and without formulas,
// text, a two-choice list, a check field expecting "OK" and a field of no type.
std::vector<InputField> DemoFields()
{
    std::vector<InputField> fields;
    auto add = [&fields](int id, int type, const char* formula, const char* checkText) {
        InputField field;
        field.id = id;
        field.type = type;
        field.formula = formula;
        field.checkText = checkText;
        fields.push_back(field);
    };
    add(1, FIELD_FLOAT, "x/10-40", "");
    add(2, FIELD_INTEGER, "", "");
    add(3, FIELD_INTEGER, "x/2", "");
    add(4, FIELD_TEXT, "", "");
    add(5, FIELD_LIST, "", "");
    // back() is the list field just added, so the choices attach to it.
    fields.back().choices = {{0, "none"}, {1, "one"}};
    add(6, FIELD_FLOAT, "", "");
    add(-1, FIELD_CHECK, "", "OK");
    add(7, FIELD_NONE, "", "");
    return fields;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartToolkitOnce();
    // Static, so the decoder and the field layout are built once and carry over between runs.
    static PacketDecoder decoder;
    static std::vector<InputField> fields = DemoFields();

    InputFrame frame;
    frame.header = "$";
    frame.footer = "#";
    frame.separator = ",;";
    // With eight fields this gives 7, 8 or 9, so the frame expects one field too few, exactly
    // enough, or one too many.
    frame.count = int(fields.size()) + (size % 3) - 1;
    const size_t count = std::min<size_t>(size, 512);
    decoder.DecodeAscii(data, count, frame, fields);

    // An empty separator and an empty header take the other paths.
    frame.separator = "";
    frame.header = "";
    decoder.DecodeAscii(data, count, frame, fields);
    // Reads back every field's value after both decodes.
    for (const InputField& field : fields)
        (void)WidgetValueOf(&field);
    return 0;
}
