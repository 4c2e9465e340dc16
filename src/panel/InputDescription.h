#ifndef VELQUIN_INPUTDESCRIPTION_H
#define VELQUIN_INPUTDESCRIPTION_H

#include "common.h"
#include "InputField.h"

#include <string>
#include <vector>

class wxXmlDocument;

// The file that describes each input type, relative to the working directory.
wxString DescriptionFileName(int inputType);

enum DescriptionReadResult
{
    DESCRIPTION_READ = 0,      // records appended (possibly none)
    DESCRIPTION_UNREADABLE,    // missing or not well-formed: nothing appended, nothing to report
    DESCRIPTION_WRONG_ROOT,    // root element is not "root": nothing appended, the caller reports
    DESCRIPTION_REFUSED        // beyond the limits of an XML file (BoundedXml.h): nothing appended, the caller reports
};

// Appends the records of one input description to `fields`, in document
// order, without clearing it first. For the ASCII description `frame` (when
// given) takes the header, footer, separator and count the file names;
// members whose elements are absent keep their values. `inputType` selects
// the reader: 1 binary, 2 Modbus, 3 CAN, anything else ASCII.
// On DESCRIPTION_REFUSED `refusal` (when given) says which limit the file
// goes beyond, in words for the user.
DescriptionReadResult ReadDescriptionFile(int inputType, const wxString& path, std::vector<InputField>& fields,
                                          InputFrame* frame, wxString* refusal = NULL);
DescriptionReadResult ReadDescriptionBytes(int inputType, const std::string& bytes, std::vector<InputField>& fields,
                                           InputFrame* frame, wxString* refusal = NULL);
DescriptionReadResult ReadDescriptionDocument(int inputType, const wxXmlDocument& document,
                                              std::vector<InputField>& fields, InputFrame* frame);

#endif
