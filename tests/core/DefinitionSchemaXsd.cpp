// The schema is written from the table rather than kept by hand, so that a key added to the table,
// made required or made an integer changes the text, and SchemaTableTest finds the shipped file
// behind. The prose and the shared types are written here once; the sections, the definitions
// and their keys come from kKindSchemas and kChannelDataPointSchema.
#include "DefinitionSchemaXsd.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SchemaKeys.h"

namespace channeldef {
namespace {

constexpr std::size_t kWidth = 100;

constexpr std::string_view kHead = R"xsd(<?xml version="1.0" encoding="utf-8"?>
<!--
  XML Schema (XSD 1.0) of channel definition files, for editors and build pipelines.

  Written from the library's schema table, KroChannelDef/SchemaKeys.h, by
  tests/core/DefinitionSchemaXsd.cpp, and held to the table by a test: do not edit it here, but
  change that file or the table and write this one again by building the target definitions_xsd.

  It accepts what the library reads and rejects what fails a lookup for the structure of a file:
  another root element, definitions in the wrong section, a definition without its urn, a
  definition or channel data point without a key whose absence fails the extraction, an integer
  key that does not convert, a misspelled key. Keys may come in any order and more than once (the
  library reads the first), and attributes are allowed everywhere (the library never reads them).
  XSD 1.0 can require several elements in any order only as a chain of groups, one for each set of
  required keys still missing, and the groups are named for that set. Foreign elements are allowed
  wherever the library ignores them, as long as they are in a namespace of their own: XSD 1.0
  cannot mix known elements and a wildcard for elements without namespace in one content model.
  `channeldef check` reports everything else, such as an empty subtypeUrn without subtype, flags
  other than true or false, or types that are not defined.
-->
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="unqualified">
)xsd";

constexpr std::string_view kSharedTypes = R"xsd(
  <!-- Content that no lookup reads. -->
  <xs:group name="Foreign">
    <xs:sequence>
      <xs:any namespace="##other" processContents="skip"/>
    </xs:sequence>
  </xs:group>

  <!-- The text of a key, and an integer key: 32-bit signed, white space around it allowed. -->
  <xs:complexType name="Text">
    <xs:simpleContent>
      <xs:extension base="xs:string">
        <xs:anyAttribute processContents="skip"/>
      </xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <!-- As xs:int, spelled out: some validators do not strip the white space around an xs:int
       in simple content. -->
  <xs:simpleType name="Int32">
    <xs:restriction base="xs:token">
      <xs:pattern value="[+\-]?0*([0-9]{1,9}|1[0-9]{9}|20[0-9]{8}|21[0-3][0-9]{7}|214[0-6][0-9]{6}|2147[0-3][0-9]{5}|21474[0-7][0-9]{4}|214748[0-2][0-9]{3}|2147483[0-5][0-9]{2}|21474836[0-3][0-9]|214748364[0-7])"/>
      <xs:pattern value="-0*2147483648"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:complexType name="Integer">
    <xs:simpleContent>
      <xs:extension base="Int32">
        <xs:anyAttribute processContents="skip"/>
      </xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <!-- A flag: hosts take it as true or false. The library passes any text on, so any text is
       valid here; channeldef check warns about others. -->
  <xs:complexType name="Flag">
    <xs:simpleContent>
      <xs:extension base="xs:string">
        <xs:anyAttribute processContents="skip"/>
      </xs:extension>
    </xs:simpleContent>
  </xs:complexType>
)xsd";

std::string Name(KeyId key) { return std::string(kSchemaKeyTexts[key]); }

// The type of a kind's definitions, from its noun: "data point type" gives DataPointType.
std::string TypeName(std::string_view noun) {
    std::string name;
    bool wordStart = true;
    for (const char c : noun) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

// "a", "a and b", "a, b and c".
std::string Listed(const KeyList& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) text += i + 1 == keys.size() ? " and " : ", ";
        text += Name(keys.begin()[i]);
    }
    return text;
}

// An XML comment of `text`, its words wrapped at kWidth columns below `indent` spaces.
std::string Comment(const std::string& text, std::size_t indent) {
    std::string out = std::string(indent, ' ') + "<!--";
    std::size_t column = out.size();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        if (end == text.size()) word += " -->";
        if (column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent + 5, ' ') + word;
            column = indent + 5 + word.size();
        } else {
            out += " " + word;
            column += 1 + word.size();
        }
        start = end + 1;
    }
    return out + "\n";
}

// One element of the table as the schema declares it.
struct Element {
    std::string type;
    const ElementSchema* schema = nullptr;
    // Each requirement is met by any one of its keys.
    std::vector<std::vector<KeyId>> requirements;
    std::string about;  // what the comment above the type says of it
    // A key that is an element of its own, with that element's type.
    KeyId nestedKey = key::kSchemaKeyCount;
    std::string nestedType;
};

std::string KeyType(const Element& element, KeyId key) {
    if (key == element.nestedKey) return element.nestedType;
    if (element.schema->integers.Contains(key)) return "Integer";
    if (element.schema->flags.Contains(key)) return "Flag";
    return "Text";
}

std::string RequirementName(const std::vector<KeyId>& keys) {
    std::string name;
    for (const KeyId key : keys) name += (name.empty() ? "" : "-or-") + Name(key);
    return name;
}

// Bit i of `missing` stands for requirement i, not met yet by the keys before.
std::string GroupName(const Element& element, std::uint32_t missing) {
    if (missing == 0) return element.type + ".rest";
    std::string name = element.type + ".needs";
    for (std::size_t i = 0; i < element.requirements.size(); ++i) {
        if ((missing >> i & 1u) != 0) name += "." + RequirementName(element.requirements[i]);
    }
    return name;
}

std::string KeyDeclaration(const Element& element, KeyId key, std::size_t indent) {
    return std::string(indent, ' ') + "<xs:element name=\"" + Name(key) + "\" type=\"" +
           KeyType(element, key) + "\"/>\n";
}

// The keys in any order and repeated, up to the first key of a missing requirement, which leads
// to the group of what is then still missing. Deterministic, as XSD 1.0 demands: the keys of the
// repetition and those of the missing requirements are never the same.
std::string Group(const Element& element, std::uint32_t missing) {
    auto inMissing = [&](KeyId key) {
        for (std::size_t i = 0; i < element.requirements.size(); ++i) {
            if ((missing >> i & 1u) == 0) continue;
            for (const KeyId required : element.requirements[i]) {
                if (required == key) return true;
            }
        }
        return false;
    };
    std::string out = "  <xs:group name=\"" + GroupName(element, missing) + "\">\n";
    out += "    <xs:sequence>\n";
    out += "      <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
    for (const KeyId key : element.schema->read) {
        if (!inMissing(key)) out += KeyDeclaration(element, key, 8);
    }
    out += "        <xs:group ref=\"Foreign\"/>\n";
    out += "      </xs:choice>\n";
    if (missing != 0) {
        out += "      <xs:choice>\n";
        for (std::size_t i = 0; i < element.requirements.size(); ++i) {
            const std::uint32_t bit = std::uint32_t{1} << i;
            if ((missing & bit) == 0) continue;
            for (const KeyId key : element.requirements[i]) {
                out += "        <xs:sequence>\n";
                out += KeyDeclaration(element, key, 10);
                out += "          <xs:group ref=\"" + GroupName(element, missing & ~bit) + "\"/>\n";
                out += "        </xs:sequence>\n";
            }
        }
        out += "      </xs:choice>\n";
    }
    out += "    </xs:sequence>\n";
    out += "  </xs:group>\n";
    return out;
}

std::string ElementType(const Element& element) {
    const std::uint32_t all = (std::uint32_t{1} << element.requirements.size()) - 1;
    std::string text = element.about;
    if (element.schema->integers.size() > 0) {
        text += " " + Listed(element.schema->integers) +
                (element.schema->integers.size() == 1 ? " is an integer." : " are integers.");
    }
    if (element.schema->flags.size() > 0) {
        text += " " + Listed(element.schema->flags) + " are flags.";
    }
    std::string out = "\n" + Comment(text, 2);
    out += "  <xs:complexType name=\"" + element.type + "\">\n";
    out += "    <xs:group ref=\"" + GroupName(element, all) + "\"/>\n";
    out += "    <xs:anyAttribute processContents=\"skip\"/>\n";
    out += "  </xs:complexType>\n";
    for (std::uint32_t missing = all + 1; missing-- > 0;) out += Group(element, missing);
    return out;
}

std::vector<std::vector<KeyId>> EachOn(const KeyList& keys) {
    std::vector<std::vector<KeyId>> requirements;
    for (const KeyId key : keys) requirements.push_back({key});
    return requirements;
}

// The definition element of `kind`. Every definition is searched for by its urn, and the first
// one without ends the search: the schema requires it, although no extraction reads it.
Element Definition(const KindSchema& kind) {
    const ElementSchema& schema = kind.definition;
    Element element;
    element.type = TypeName(kind.noun);
    element.schema = &schema;
    element.requirements = {{key::kUrn}};
    std::vector<std::string> needs = {
        "its urn, since the first one without ends every search that meets it"};
    for (const std::vector<KeyId>& requirement : EachOn(schema.required)) {
        if (requirement.front() != key::kUrn) element.requirements.push_back(requirement);
    }
    if (schema.required.size() > 0) {
        needs.push_back(Listed(schema.required) + ", without which its extraction fails");
    }
    if (kind.kind == SectionKind::kDataPointTypes) {
        // The rule that the table states in its comment: the subtype comes from subtypeUrn or,
        // without one, from subtype. That an empty subtypeUrn counts as absent is beyond XSD 1.0,
        // which gives an element one type throughout a content model.
        element.requirements.push_back({key::kSubtypeUrn, key::kSubtype});
        needs.push_back(Name(key::kSubtypeUrn) + " or " + Name(key::kSubtype) + " for its subtype");
    }
    element.about = "A " + std::string(kind.noun) + " needs ";
    for (std::size_t i = 0; i < needs.size(); ++i) {
        if (i > 0) element.about += i + 1 == needs.size() ? "; and " : "; ";
        element.about += needs[i];
    }
    element.about += ".";
    if (kind.kind == SectionKind::kChannels) {
        element.nestedKey = kChannelDataPointSchema.element;
        element.nestedType = "ChannelDataPoint";
    }
    return element;
}

Element ChannelDataPoint() {
    const ElementSchema& schema = kChannelDataPointSchema;
    Element element;
    element.type = "ChannelDataPoint";
    element.schema = &schema;
    element.requirements = EachOn(schema.required);
    element.about = "A data point of a channel needs " + Listed(schema.required) +
                    ", without which the extraction of the whole channel fails.";
    return element;
}

std::string SectionType(const KindSchema& kind, const std::string& definitionType) {
    std::string out = "\n  <xs:complexType name=\"" + definitionType + "s\">\n";
    out += "    <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
    out += "      <xs:element name=\"" + Name(kind.definition.element) + "\" type=\"" +
           definitionType + "\"/>\n";
    out += "      <xs:group ref=\"Foreign\"/>\n";
    out += "    </xs:choice>\n";
    out += "    <xs:anyAttribute processContents=\"skip\"/>\n";
    out += "  </xs:complexType>\n";
    return out;
}

}  // namespace

std::string DefinitionSchemaXsd() {
    std::string out(kHead);
    out += "\n  <xs:element name=\"" + Name(key::kDefinitions) + "\">\n";
    out += "    <xs:complexType>\n";
    out += "      <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
    for (const KindSchema& kind : kKindSchemas) {
        out += "        <xs:element name=\"" + Name(kind.section) + "\" type=\"" +
               TypeName(kind.noun) + "s\"/>\n";
    }
    out += "        <xs:group ref=\"Foreign\"/>\n";
    out += "      </xs:choice>\n";
    out += "      <xs:anyAttribute processContents=\"skip\"/>\n";
    out += "    </xs:complexType>\n";
    out += "  </xs:element>\n";
    out += kSharedTypes;
    for (const KindSchema& kind : kKindSchemas) {
        const Element definition = Definition(kind);
        out += SectionType(kind, definition.type);
        out += ElementType(definition);
        if (!definition.nestedType.empty()) out += ElementType(ChannelDataPoint());
    }
    out += "</xs:schema>\n";
    return out;
}

}  // namespace channeldef
