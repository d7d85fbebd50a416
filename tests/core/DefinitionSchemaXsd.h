// The XML Schema of definition files, written from the schema table (SchemaKeys.h), so that what
// editors and validators are told about the keys is what the lookups read.
// share/channeldefinition/definitions.xsd is this text; the target definitions_xsd writes it.
#pragma once

#include <string>

namespace channeldef {

std::string DefinitionSchemaXsd();

}  // namespace channeldef
