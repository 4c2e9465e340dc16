// A field layout and a chunk, both from the input: types, widths (negative
// and huge ones included) and expected bits, then the bytes to decode.

#include "FuzzToolkit.h"
#include "PacketDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartToolkitOnce();
    static PacketDecoder decoder;
    if (size < 1)
        return 0;
    const size_t recordCount = data[0] % 17;
    size_t position = 1;
    std::vector<InputField> fields;
    for (size_t i = 0; i < recordCount && position + 7 <= size; ++i, position += 7)
    {
        InputField field;
        field.id = int(i);
        field.type = int(data[position] % 6) - 1;
        int16_t width;
        std::memcpy(&width, data + position + 1, sizeof(width));
        // Some widths stand for the far ends of the range.
        field.length = width == 0x7FFF ? INT_MAX : (width == -0x8000 ? INT_MIN : width);
        std::memcpy(&field.checkBits, data + position + 3, sizeof(field.checkBits));
        if (field.type == FIELD_INTEGER && (data[position] & 0x80))
            field.formula = "x/2";
        if (field.type == FIELD_LIST)
            field.choices = {{1, "one"}, {-1, "minus one"}};
        fields.push_back(field);
    }
    const size_t count = std::min<size_t>(size - position, 512);
    decoder.DecodeBinary(data + position, count, fields);
    int32_t values[20] = {};
    std::memcpy(values, data + position, std::min(sizeof(values), size - position));
    decoder.DecodePoll(values, 20, fields);
    return 0;
}
