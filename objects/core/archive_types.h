// The archive kinds that objects transfer their state through. They are defined by the serialisation
// layer above the object model; the object model only needs their names so that the six transfer
// operations of Object keep their place among its virtual operations.
#pragma once

class NamedFieldReader;
class SwappedBinaryReader;
class LayoutTreeBuilder;
class ReferenceRemapper;
class BinaryReader;
class BinaryWriter;
