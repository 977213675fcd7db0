#!/usr/bin/env python3
"""Generates the script binding functions from their tables.

Every binding block is one YAML table (scripting/bindings/tables/<block>.yaml) with one row per
binding. From the tables this writes, for one library at a time, the C++ binding functions with
their name and function tables and registration functions; for the core library also the fixed
table of core registration functions; and, over every table, the C# declarations of the engine
assembly, the layout manifest of the value records and the binding manifest the tests read.

A faulty table stops the generation with a message that names the table and the row.
"""

import argparse
import json
import os
import re
import sys

import yaml

CORE_REGISTRATION_COUNT = 66

KINDS = {"instance", "static", "constructor", "direct", "handle", "result_slot"}
NULL_RULES = {"empty", "formatted", "quiet", "zero", "untested", "in_body"}
BODIES = {"field", "call", "fill_list", "custom"}
PRE_STEPS = {"self", "convert", "not_null", "range", "state", "do", "wait"}
ROLES = {
    "null": "kBindingRaiseNullObject",
    "B": "kBindingRaiseArgument",
    "C": "kBindingRaiseIndexRange",
    "D": "kBindingRaiseInvalidState",
    "E": "kBindingRaiseUnavailable",
    "engine": "kBindingRaiseEngine",
    "argument_null": "kBindingRaiseArgumentNull",
}

# Numbers pass as they are, in and out: native type, C# type, zero.
NUMBERS = {
    "i32": ("int32_t", "int", "0"),
    "u32": ("uint32_t", "uint", "0"),
    "f32": ("float", "float", "0.0f"),
    "f64": ("double", "double", "0.0"),
    "u8": ("uint8_t", "byte", "0"),
    "i64": ("int64_t", "long", "0"),
    "u64": ("uint64_t", "ulong", "0"),
    "u16": ("uint16_t", "ushort", "0"),
}

# Argument kinds: native parameter type (T is the row's type), C# type, what the body sees.
ARGUMENT_KINDS = {kind: (native, managed) for kind, (native, managed, _) in NUMBERS.items()}
ARGUMENT_KINDS.update({
    "boolean": ("ManagedBoolean", "bool"),
    "record_in": ("const {T}*", "ref {T}"),
    "record_out": ("{T}*", "out {T}"),
    "record_ref": ("{T}*", "ref {T}"),
    "string": ("ManagedStringRef", "string"),
    "object": ("ManagedObject*", "{T}"),
    "object_required": ("ManagedObject*", "{T}"),
    "stored_ref": ("ManagedObject*", "{T}"),
    "array": ("ManagedObject*", "{T}[]"),
    "list": ("ManagedObject*", "System.Collections.Generic.List<{T}>"),
    "handle": ("ManagedObject*", "{T}"),
    "managed": ("ManagedObject*", "{T}"),
    "pointer": ("void*", "System.IntPtr"),
    # a native type passed as it is (hand-declared C# only)
    "native": ("{T}", "System.IntPtr"),
})
# Arguments whose raw parameter is converted before the body sees it.
RAW_SUFFIXED = {"boolean", "record_in", "string", "object", "object_required", "stored_ref"}
TYPED_ARGUMENTS = {"native", "record_in", "record_out", "record_ref", "object", "object_required", "stored_ref", "array",
                   "list", "handle", "managed"}

# Result kinds: native return type, C# type, default value.
RESULT_KINDS = dict(NUMBERS)
RESULT_KINDS.update({
    "void": ("void", "void", None),
    "boolean": ("bool", "bool", "false"),
    "string": ("ManagedObject*", "string", "nullptr"),
    "object": ("ManagedObject*", "{T}", "nullptr"),
    "stored_ref": ("ManagedObject*", "{T}", "nullptr"),
    "object_array": ("ManagedObject*", "{T}[]", "nullptr"),
    "string_array": ("ManagedObject*", "string[]", "nullptr"),
    "record": ("void", "void", None),
    "handle": ("ManagedObject*", "{T}", "nullptr"),
    "managed": ("ManagedObject*", "{T}", "nullptr"),
    "pointer": ("void*", "System.IntPtr", "nullptr"),
    "native": ("{T}", "System.IntPtr", "{}"),
})
TYPED_RESULTS = {"native", "object", "stored_ref", "object_array", "record", "handle", "managed"}

# The value records: C# fields (all 32-bit unless noted) and native type.
RECORDS = {
    "Float2": [("x", "float"), ("y", "float")],
    "Float3": [("x", "float"), ("y", "float"), ("z", "float")],
    "Quat": [("x", "float"), ("y", "float"), ("z", "float"), ("w", "float")],
    "Colour": [("r", "float"), ("g", "float"), ("b", "float"), ("a", "float")],
    "Colour32": [("r", "byte"), ("g", "byte"), ("b", "byte"), ("a", "byte")],
    "FloatRect": [("x", "float"), ("y", "float"), ("width", "float"), ("height", "float")],
    "Ray": [("origin", "Float3"), ("direction", "Float3")],
    "AABB": [("center", "Float3"), ("extent", "Float3")],
    "Matrix44": [("m%d" % i, "float") for i in range(16)],
    "SceneHandle": [("handle", "int")],
    # A ray or sweep hit as the physics queries fill it: the collider is a reference (pointer-size).
    "RayHit": [("point", "Float3"), ("normal", "Float3"), ("faceIndex", "int"), ("distance", "float"), ("u", "float"),
               ("v", "float"), ("collider", "CollisionComponent")],
    "RenderTargetRef": [("type", "int"), ("nameId", "int"), ("objectId", "int")],
    # One tree on a terrain (40 bytes): where it stands (normalised), its scales and turn, its colours,
    # its prototype, and a word the engine uses while drawing.
    "TreeInstance": [("position", "Float3"), ("widthScale", "float"), ("heightScale", "float"), ("rotation", "float"),
                     ("color", "Colour32"), ("lightmapColor", "Colour32"), ("prototype", "int"), ("reserved", "float")],
    # A navigation query's result: hit is a 32-bit boolean (0 or 1).
    "NavigationHit": [("position", "Float3"), ("normal", "Float3"), ("distance", "float"), ("mask", "uint"),
                      ("hit", "int")],
    # A cube probe that lights a renderer, with its blend weight; the reserved word fills the record
    # to the reference's alignment (16 bytes).
    "ReflectionProbeWeight": [("probe", "CubeProbe"), ("weight", "float"), ("reserved", "float")],
    # A navigation link on an agent's route (40 bytes, all zero when there is none): valid and activated
    # are 32-bit booleans, then the owner's object id, the link's kind and its two ends.
    "NavigationLinkData": [("valid", "int"), ("activated", "int"), ("ownerId", "int"), ("linkKind", "int"),
                           ("startPosition", "Float3"), ("endPosition", "Float3")],
    # One vertex of the UI and of laid-out text (60 bytes, no reference): colour as four bytes, the
    # tangent as four floats.
    "UiVertex": [("position", "Float3"), ("normal", "Float3"), ("color", "Colour32"), ("uv0", "Float2"),
                 ("uv1", "Float2"), ("tangentX", "float"), ("tangentY", "float"), ("tangentZ", "float"),
                 ("tangentW", "float")],
    # A laid-out character (its position and advance) and line (first character, height, top).
    "TextCharacterInfo": [("x", "float"), ("y", "float"), ("advance", "float")],
    "TextLineInfo": [("firstCharacter", "int"), ("height", "int"), ("topY", "float")],
    # A font's glyph as scripts see it (52 bytes): the glyph index (-1 unset), its texture and vertex
    # rectangles, advance, size (0 the font's), style and a rotated switch (0 or 1).
    "CharacterInfo": [("index", "int"), ("uvRect", "FloatRect"), ("vertexRect", "FloatRect"), ("advance", "float"),
                      ("size", "int"), ("style", "int"), ("rotated", "int")],
    # A colour surface as scripts pass it: the render target's id and the device surface (pointer-size).
    "RenderSurfaceRef": [("targetId", "int"), ("pad", "int"), ("surface", "System.IntPtr")],
    # One vertex's skin: four weights, then their four bone indices (32 bytes, copied whole).
    "BoneWeight": [("weight0", "float"), ("weight1", "float"), ("weight2", "float"), ("weight3", "float"),
                   ("boneIndex0", "int"), ("boneIndex1", "int"), ("boneIndex2", "int"), ("boneIndex3", "int")],
    # A piece to combine into a mesh: the mesh's id, the submesh and the placement (72 bytes).
    "CombineInstanceRecord": [("meshId", "int"), ("submesh", "int"), ("matrix", "Matrix44")],
    # One probe's spherical-harmonics coefficients: 9 per colour channel, channel c's k-th at 9c + k.
    "ProbeCoefficients": [("c%d" % i, "float") for i in range(27)],
    # A lightmap table entry as scripts hold it: two texture references (pointer-size each).
    "LightmapPair": [("first", "Texture2D"), ("second", "Texture2D")],
    # Combining into a new mesh: the mesh, a word that combine does not read, the second mesh, the
    # placement and two further vectors.
    "CombineRecord": [("meshId", "int"), ("unused", "int"), ("secondMeshId", "int"), ("matrix", "Matrix44"),
                      ("valueA", "Quat"), ("valueB", "Quat")],
    # Combining into a given mesh: the mesh, the word copied into the instance, a word not read, the
    # submesh and the placement.
    "CombineIntoRecord": [("meshId", "int"), ("copied", "int"), ("unused", "int"), ("submesh", "int"),
                          ("matrix", "Matrix44")],
    # One draw of a mesh drawn now per record: the transform whose world matrix places it and the submesh.
    "MeshDrawInstance": [("transformId", "int"), ("submesh", "int")],
    # A particle setting's value: a constant, a curve, two curves or two constants (the curves are
    # references, read only during a call).
    "RangeCurveValue": [("mode", "int"), ("multiplier", "float"), ("minCurve", "AnimationCurve"),
                        ("maxCurve", "AnimationCurve"), ("minConstant", "float"), ("maxConstant", "float")],
    # A particle colour setting's value: a colour, a gradient, two colours or two gradients; the
    # reserved word puts the gradient references at their alignment.
    "RangeGradientValue": [("mode", "int"), ("reserved", "int"), ("minGradient", "Gradient"),
                           ("maxGradient", "Gradient"), ("minColor", "Colour"), ("maxColor", "Colour")],
    # One live particle as scripts read and replace it (120 bytes, no references): its vectors, its
    # colour bytes, seed and lifetimes, and two words of its own.
    "ParticleRecord": [("position", "Float3"), ("velocity", "Float3"), ("animatedVelocity", "Float3"),
                       ("axisOfRotation", "Float3"), ("axisOfSize", "Float3"), ("rotation", "Float3"),
                       ("angularVelocity", "Float3"), ("size", "Float3"), ("color", "Colour32"),
                       ("randomSeed", "uint"), ("remainingLifetime", "float"), ("startLifetime", "float"),
                       ("custom1", "uint"), ("custom2", "uint")],
    # One burst of an emission rate: its time in the cycle and its particle counts.
    "ParticleBurst": [("time", "float"), ("minCount", "ushort"), ("maxCount", "ushort")],
    # A particle's contact with a collider as scripts read it: where, the surface normal, the
    # particle's velocity and the collider's id.
    "ParticleCollisionEvent": [("intersection", "Float3"), ("normal", "Float3"), ("velocity", "Float3"),
                               ("colliderId", "int")],
    # A particle to emit with the values a script gives (the rest from the system's start values):
    # the record, then one byte a group saying whether the record's value is used (130 bytes, packed).
    "ParticleEmitOverrides": [("particle", "ParticleRecord"), ("hasPosition", "byte"), ("hasVelocity", "byte"),
                              ("hasAxis", "byte"), ("hasRotation", "byte"), ("hasAngularVelocity", "byte"),
                              ("hasSize", "byte"), ("hasColor", "byte"), ("hasSeed", "byte"), ("hasLifetime", "byte"),
                              ("applyShapeToPosition", "byte")],
}
# Records laid out without padding between or after their fields, as their native twins are.
PACKED_RECORDS = {"ParticleEmitOverrides"}
SCALAR_SIZES = {"float": 4, "int": 4, "uint": 4, "ushort": 2, "byte": 1, "double": 8, "long": 8, "System.IntPtr": 8,
                "CollisionComponent": 8, "Texture2D": 8, "AnimationCurve": 8, "Gradient": 8,
                "CubeProbe": 8}


# Managed classes whose engine class has another name ("Type=Native" in a row names others).
NATIVE_CLASSES = {"EngineObject": "Object"}


class TableError(Exception):
    pass


def fail(table, row, message):
    where = table if row is None else "%s, row %s" % (table, row)
    raise TableError("%s: %s" % (where, message))


def parse_argument(table, row, text):
    """'kind name' or 'kind:Type name', or a mapping with kind, name, type."""
    cs = None
    if isinstance(text, dict):
        kind, name, managed_type = text.get("kind"), text.get("name"), text.get("type")
        cs = text.get("cs")
    else:
        text, _, cs = str(text).partition(" as ")
        cs = cs.strip() or None
        parts = text.split()
        if len(parts) != 2:
            fail(table, row, "argument '%s' is not 'kind name'" % text)
        kind, name = parts
        managed_type = None
        if ":" in kind:
            kind, managed_type = kind.split(":", 1)
    if kind not in ARGUMENT_KINDS:
        fail(table, row, "unknown argument kind '%s'" % kind)
    if kind in TYPED_ARGUMENTS and not managed_type:
        fail(table, row, "argument '%s' of kind %s needs a type" % (name, kind))
    native_type = managed_type
    if managed_type and "=" in managed_type:
        managed_type, native_type = managed_type.split("=", 1)
    elif managed_type in NATIVE_CLASSES:
        native_type = NATIVE_CLASSES[managed_type]
    return {"kind": kind, "name": name, "type": managed_type, "native": native_type, "cs": cs}


def parse_result(table, row, text):
    if text is None:
        text = "void"
    cs = None
    if isinstance(text, dict):
        cs = text.get("cs")
        text = "%s:%s" % (text.get("kind"), text.get("type")) if text.get("type") else str(text.get("kind"))
    else:
        text, _, cs = str(text).partition(" as ")
        cs = cs.strip() or None
    kind, managed_type = (text.split(":", 1) + [None])[:2] if ":" in str(text) else (str(text), None)
    if kind not in RESULT_KINDS:
        fail(table, row, "unknown result kind '%s'" % kind)
    if kind in TYPED_RESULTS and not managed_type:
        fail(table, row, "result of kind %s needs a type" % kind)
    native_type = managed_type
    if managed_type and "=" in managed_type:
        # A record the engine keeps under another name: "Managed=Native".
        managed_type, native_type = managed_type.split("=", 1)
    return {"kind": kind, "type": managed_type, "native": native_type, "cs": cs}


def load_table(path):
    with open(path, encoding="utf-8") as stream:
        try:
            data = yaml.safe_load(stream)
        except yaml.YAMLError as error:
            fail(path, None, "not YAML: %s" % error)
    if not isinstance(data, dict):
        fail(path, None, "not a mapping")
    data["path"] = path
    return data


def check_tables(tables):
    """Normalises every row and stops at the first fault."""
    natives, manageds = {}, {}
    for table in tables:
        path = table["path"]
        if table.get("core_table") is not None:
            continue
        for key in ("block", "library"):
            if not table.get(key):
                fail(path, None, "no '%s'" % key)
        table.setdefault("namespace", "GameEngine")
        table.setdefault("includes", [])
        table.setdefault("registrar", "table")
        if table["registrar"] not in ("table", "module"):
            fail(path, None, "unknown registrar '%s'" % table["registrar"])
        rows = table.get("bindings") or []
        for row in rows:
            name = row.get("name")
            if not name or "_" not in name:
                fail(path, name, "a binding needs a name Class_Verb")
            registration = row.get("registration", table.get("registration"))
            if not registration:
                fail(path, name, "no registration function")
            row["registration"] = registration
            kind = row.get("kind")
            if kind not in KINDS:
                fail(path, name, "unknown kind '%s'" % kind)
            if None in row:
                fail(path, name, "'null' is YAML's empty value: the null handling is 'on_null'")
            # A handle's record is a plain native record: when it is gone the exception says so.
            default_null = {"static": "untested", "constructor": "untested", "handle": "formatted"}.get(kind, "empty")
            row["null"] = row.get("on_null", default_null)
            if row["null"] not in NULL_RULES:
                fail(path, name, "unknown null handling '%s'" % row["null"])
            body = row.get("body")
            body_kind = body if isinstance(body, str) else (next(iter(body)) if isinstance(body, dict) and body else None)
            if body is None and kind == "constructor":
                body_kind = "custom" if "body" in row.get("order", []) else "none"
            elif body_kind not in BODIES:
                fail(path, name, "unknown body '%s'" % body)
            if isinstance(body, dict) and len(body) != 1:
                fail(path, name, "the body has more than one entry (quote an expression with commas)")
            row["body_kind"] = body_kind
            row["args"] = [parse_argument(path, name, a) for a in row.get("args") or []]
            row["result"] = parse_result(path, name, row.get("result"))
            for step in row.get("pre") or []:
                step_kind = next(iter(step)) if isinstance(step, dict) else step
                if step_kind not in PRE_STEPS:
                    fail(path, name, "unknown pre-condition '%s'" % step_kind)
                if isinstance(step, dict) and step.get("role", "null") not in ROLES:
                    fail(path, name, "unknown exception role '%s'" % step.get("role"))
            if kind in ("instance", "constructor", "handle", "direct", "result_slot") and not row.get("class") and row["null"] != "in_body":
                if body_kind != "custom" or row["null"] not in ("untested",):
                    fail(path, name, "an %s binding needs its native class" % kind)
            class_name, verb = name.split("_", 1)
            # A table's managed_class gathers its rows into the managed class of an engine class whose
            # managed name differs from the rows' prefix.
            managed = row.get("managed") or ("%s::%s" % (table["managed_class"], verb) if table.get("managed_class") else
                                             "%s.%s::%s" % (row.get("namespace", table["namespace"]), class_name, verb))
            row["managed"] = managed
            if name in natives:
                fail(path, name, "native name given twice: in block %s and in block %s (%s)" %
                     (natives[name][0], table["block"], natives[name][1]))
            if managed in manageds:
                fail(path, name, "managed name %s given twice (also in %s)" % (managed, manageds[managed]))
            natives[name] = (table["block"], path)
            manageds[managed] = path
        table["bindings"] = rows


def core_rows(tables):
    cores = [t for t in tables if t.get("core_table") is not None]
    if len(cores) != 1:
        raise TableError("exactly one core table is needed, %d given" % len(cores))
    rows = cores[0]["core_table"] or []
    if len(rows) != CORE_REGISTRATION_COUNT:
        fail(cores[0]["path"], None, "the core table has %d rows, not %d" % (len(rows), CORE_REGISTRATION_COUNT))
    return cores[0]["path"], rows, cores[0].get("includes") or []


# ---- C++ ---------------------------------------------------------------------------------------


def native_parameter(arg):
    text = ARGUMENT_KINDS[arg["kind"]][0]
    return text.replace("{T}", arg["native"] or "")


def native_signature(row):
    params = []
    kind = row["kind"]
    if kind in ("instance", "handle", "constructor", "result_slot"):
        params.append("ManagedObject* self")
    elif kind == "direct":
        params.append("void* record")
    for arg in row["args"]:
        suffix = "Raw" if arg["kind"] in RAW_SUFFIXED else ""
        params.append("%s %s%s" % (native_parameter(arg), arg["name"], suffix))
    result = row["result"]
    if result["kind"] == "record":
        params.append("%s* out" % result["native"])
    if kind == "result_slot":
        # The address just past the caller's one-word result slot.
        params.append("ManagedObject** slotEnd")
    return RESULT_KINDS[result["kind"]][0].replace("{T}", result["native"] or ""), params


def raw_parameters(row):
    """The parameters a custom body with in-body null handling receives: the binding's own."""
    returns, params = native_signature(row)
    return returns, [p for p in params]


def call_arguments(params):
    return ", ".join(p.split()[-1].lstrip("*") for p in params)


def self_check(row, lines):
    rule = row["null"]
    cls = row.get("class")
    default = RESULT_KINDS[row["result"]["kind"]][2]
    ret = "return %s;" % default if default is not None else "return;"
    if row["kind"] == "direct":
        lines.append("  %s* native = ReadDirectRecordNative<%s>(record);" % (cls, cls))
        lines.append("  if (native == nullptr) %s" % ret)
        return
    if rule in ("untested", "in_body"):
        if cls and row["kind"] in ("instance", "handle", "result_slot"):
            reader = "ReadHandleRecord" if row["kind"] == "handle" else "ReadBindingNative"
            lines.append("  %s* native = %s<%s>(self);" % (cls, reader, cls))
        return
    reader = "ReadHandleRecord" if row["kind"] == "handle" else "ReadBindingNative"
    lines.append("  %s* native = %s<%s>(self);" % (cls, reader, cls))
    lines.append("  if (native == nullptr) {")
    if rule == "empty":
        lines.append("    SetPendingBindingException(kBindingRaiseNullObject, \"%s\", \"\");")
    elif rule == "formatted":
        message = row.get("message", "The native record of this %s is gone" % row["name"].split("_")[0])
        lines.append("    SetPendingBindingException(kBindingRaiseNullObject, \"%%s\", %s);" % json.dumps(message))
    elif rule == "zero" and row["result"]["kind"] == "record":
        lines.append("  %s" % store_record(row, "%s{}" % row["result"]["native"]))
    lines.append("    %s" % ret)
    lines.append("  }")


def argument_conversions(row, lines):
    default = RESULT_KINDS[row["result"]["kind"]][2]
    ret = "return %s;" % default if default is not None else "return;"
    for arg in row["args"]:
        name, kind, typ = arg["name"], arg["kind"], arg["native"]
        if kind == "boolean":
            lines.append("  const bool %s = %sRaw != 0;" % (name, name))
        elif kind == "record_in":
            # Managed memory holds the record at the alignment of its fields only; a copy gives it the
            # native type's alignment (a matrix's is 16).
            lines.append("  %s %s;" % (typ, name))
            lines.append("  std::memcpy(static_cast<void*>(&%s), %sRaw, sizeof(%s));" % (name, name, typ))
        elif kind == "string":
            lines.append("  const CoreString %s = %sRaw.ToStdStringValue();" % (name, name))
        elif kind in ("object", "object_required"):
            lines.append("  %s* %s = ReadBindingNative<%s>(%sRaw);" % (typ, name, typ, name))
            if kind == "object_required":
                lines.append("  if (%s == nullptr) {" % name)
                lines.append("    SetPendingBindingException(kBindingRaiseNullObject, \"%%s\", \"%s\");"
                             % ("Argument '%s' is null or its object is gone" % name))
                lines.append("    %s" % ret)
                lines.append("  }")
        elif kind == "stored_ref":
            lines.append("  const GlobalObjectId %s = GetGlobalObjectIdOfManagedObject(%sRaw);" % (name, name))


def pre_steps(row, lines):
    default = RESULT_KINDS[row["result"]["kind"]][2]
    ret = "return %s;" % default if default is not None else "return;"
    steps = list(row.get("pre") or [])
    if "self" not in [s if isinstance(s, str) else next(iter(s)) for s in steps]:
        steps.insert(0, "self")
    # The arguments are converted after every check unless a step says where: a raise must come
    # before anything that allocates.
    if "convert" not in [s if isinstance(s, str) else next(iter(s)) for s in steps]:
        steps.append("convert")
    for step in steps:
        kind = step if isinstance(step, str) else next(iter(step))
        if kind == "self":
            self_check(row, lines)
            continue
        if kind == "convert":
            # A hand body that handles its own arguments takes them raw.
            if not (row["body_kind"] == "custom" and row["null"] == "in_body"):
                argument_conversions(row, lines)
            continue
        value = step[kind]
        role = ROLES[step.get("role", "null" if kind == "not_null" else "B")]
        message = step.get("message", "")
        if kind == "not_null":
            lines.append("  if (%s == nullptr) {" % value)
            lines.append("    SetPendingBindingException(%s, \"%%s\", %s);"
                         % (role, json.dumps(message or "Argument '%s' is null" % value)))
        elif kind == "range":
            lines.append("  if (static_cast<uint32_t>(%s) >= static_cast<uint32_t>(%s)) {" % (value, step["bound"]))
            lines.append("    SetPendingBindingException(%s, %s, static_cast<int32_t>(%s));"
                         % (role, json.dumps(message or "Index %d is out of range"), value))
        elif kind == "state":
            lines.append("  if (!(%s)) {" % value)
            lines.append("    SetPendingBindingException(%s, \"%%s\", %s);" % (role, json.dumps(message or "Not allowed now")))
        elif kind == "do":
            lines.append("  %s;" % value)
            continue
        elif kind == "wait":
            lines.append("  %s;" % value)
            lines.append("  native = ReadBindingNative<%s>(self);" % row["class"])
            lines.append("  if (native == nullptr) {")
            lines.append("    SetPendingBindingException(kBindingRaiseNullObject, \"%s\", \"\");")
        lines.append("    %s" % ret)
        lines.append("  }")


def managed_alignment(name):
    """The alignment of a managed record: that of its widest field."""
    return max(managed_alignment(typ) if typ in RECORDS else SCALAR_SIZES[typ] for _, typ in RECORDS[name])


def store_record(row, expression):
    # Through the managed record's address, byte-wise where the native record is aligned more.
    typ = row["result"]["type"]
    if typ not in RECORDS:
        fail("record", row["name"], "unknown record '%s'" % typ)
    return "StoreManagedRecord<%d>(out, %s);" % (managed_alignment(typ), expression)


def result_conversion(row, expression):
    result = row["result"]
    kind = result["kind"]
    if kind == "void":
        return "  %s;" % expression
    if kind == "record":
        return "  %s" % store_record(row, expression)
    if kind == "boolean":
        return "  return static_cast<bool>(%s);" % expression
    if kind == "string":
        return "  return NewManagedStringFromCoreString(%s);" % expression
    if kind == "object":
        return "  return GetOrCreateScriptObject(%s);" % expression
    if kind == "stored_ref":
        return "  return GetScriptObjectForObjectId(%s);" % expression
    if kind == "string_array":
        return "  return NewManagedStringArray(%s);" % expression
    return "  return %s;" % expression


def field_body(row, body):
    field = body["field"]
    if isinstance(field, str):
        field = {"path": field}
    path = "native->" + field["path"]
    lines = []
    value_args = [a for a in row["args"]]
    if row["result"]["kind"] == "void" and len(value_args) == 1:
        value = value_args[0]["name"]
        if value_args[0]["kind"] == "record_in":
            value = value_args[0]["name"]
        expr = value
        if field.get("degrees"):
            expr = "(%s) * kBindingRadiansPerDegree" % expr
        if "clamp" in field:
            low, high = field["clamp"]
            expr = "ClampBindingValue(%s, %s, %s)" % (expr, low, high)
        if "map" in field:
            table = ", ".join("{%s, %s}" % (k, v) for k, v in field["map"].items())
            other = field.get("map_other", value)
            lines.append("  using Mapped = std::remove_cvref_t<decltype(%s)>;" % value)
            lines.append("  static constexpr std::pair<Mapped, Mapped> kMap[] = {%s};" % table)
            expr = "MapBindingValue(kMap, static_cast<Mapped>(%s), static_cast<Mapped>(%s))" % (expr, other)
        lines.append("  const auto stored = static_cast<std::remove_cvref_t<decltype(%s)>>(%s);" % (path, expr))
        if "compare" in field:
            tolerance = field["compare"]
            lines.append("  if (BindingValuesEqual(%s, stored, %s)) return;" % (path, tolerance))
        if field.get("copy_on_write"):
            lines.append("  native->%s;" % field["copy_on_write"])
        lines.append("  %s = stored;" % path)
        if field.get("notify"):
            lines.append("  native->%s;" % field["notify"])
        return lines
    expr = path
    if field.get("degrees"):
        expr = "(%s) * kBindingDegreesPerRadian" % expr
    lines.append(result_conversion(row, expr))
    return lines


def fill_list_body(row, body):
    fill = body["fill_list"]
    lines = ["  const auto& items = %s;" % fill["source"]]
    lines.append("  return static_cast<int32_t>(FillManagedListFromRecords(%s, %s, std::data(items), std::size(items), "
                 "sizeof(std::data(items)[0])));" % (fill["list"], fill["element_class"]))
    return lines


def body_lines(row):
    body = row.get("body")
    kind = row["body_kind"]
    if kind == "custom":
        returns, params = native_signature(row)
        if row["null"] in ("in_body",):
            names = [p.split()[-1].lstrip("*") for p in params[:len(params) - len(row["args"]) - (1 if row["result"]["kind"] == "record" else 0)]]
            for arg in row["args"]:
                raw = arg["name"] + ("Raw" if arg["kind"] in RAW_SUFFIXED else "")
                names.append(raw + " != 0" if arg["kind"] == "boolean" else raw)
            if row["result"]["kind"] == "record":
                names.append("out")
            call = "Body_%s(%s)" % (row["name"], ", ".join(names))
        else:
            names = []
            if row["kind"] in ("instance", "handle", "direct", "result_slot"):
                names.append("*native")
            for arg in row["args"]:
                names.append(arg["name"])
            if row["result"]["kind"] == "record":
                names.append("out")
            call = "Body_%s(%s)" % (row["name"], ", ".join(names))
        return ["  return %s;" % call] if returns != "void" else ["  %s;" % call]
    if kind == "field":
        return field_body(row, body)
    if kind == "call":
        return [result_conversion(row, body["call"])]
    if kind == "fill_list":
        return fill_list_body(row, body)
    raise TableError("unreachable")


def custom_declaration(row):
    returns, params = native_signature(row)
    if row["null"] in ("in_body",):
        # The binding's own parameters, but booleans already as bool.
        lead = len(params) - len(row["args"]) - (1 if row["result"]["kind"] == "record" else 0)
        decl = params[:lead]
        for arg in row["args"]:
            decl.append("bool %s" % arg["name"] if arg["kind"] == "boolean" else "%s %s" % (native_parameter(arg), arg["name"]))
        decl += params[lead + len(row["args"]):]
        return "%s Body_%s(%s);" % (returns, row["name"], ", ".join(decl))
    decl = []
    if row["kind"] in ("instance", "handle", "direct", "constructor", "result_slot"):
        decl.append("%s& native" % row["class"])
    for arg in row["args"]:
        kind, typ = arg["kind"], arg["native"]
        if kind == "boolean":
            decl.append("bool %s" % arg["name"])
        elif kind == "record_in":
            decl.append("const %s& %s" % (typ, arg["name"]))
        elif kind == "string":
            decl.append("const CoreString& %s" % arg["name"])
        elif kind in ("object", "object_required"):
            decl.append("%s* %s" % (typ, arg["name"]))
        elif kind == "stored_ref":
            decl.append("GlobalObjectId %s" % arg["name"])
        else:
            decl.append("%s %s" % (native_parameter(arg), arg["name"]))
    if row["result"]["kind"] == "record":
        decl.append("%s* out" % row["result"]["native"])
    if row["kind"] == "constructor" and row.get("on_failure"):
        returns = "bool"
    return "%s Body_%s(%s);" % (returns, row["name"], ", ".join(decl))


def constructor_lines(row):
    cls = row["class"]
    # The creation registers the object under a new id (id 0 registers in every creation mode), so
    # no step registers it again: a second registration would enter it twice in the object table.
    order = row.get("order", ["reset", "activate", "bind"])
    mode = row.get("activation", 4)
    lines = ["  Object* created = CreateObjectOfType(&%s::typeInfo, 0, kMemoryTagConstructedObject, kCreateRegisterLocked);" % cls,
             "  if (created == nullptr) {",
             "    SetPendingBindingException(kBindingRaiseEngine, \"%%s\", \"No %s could be made\");" % cls,
             "    return;",
             "  }"]
    for step in order:
        if step == "register":
            # Made without an id, the object is in the table already: registering it again would
            # leave a second entry behind when it is destroyed.
            lines += ["  if (created->GetObjectId() == 0 && RegisterNewObject(created) == nullptr) {",
                      "    DestroyObjectNow(created);",
                      "    SetPendingBindingException(kBindingRaiseEngine, \"%%s\", \"No %s could be registered\");" % cls,
                      "    return;",
                      "  }"]
        elif step == "reset":
            lines.append("  created->ResetToDefaults();")
        elif step == "init":
            lines.append("  created->InitializeAfterReset();")
        elif step == "activate":
            lines.append("  created->CompleteSetup(%d);" % mode)
        elif step == "bind":
            lines.append("  BindScriptObject(self, created);")
        elif step == "body" and row.get("on_failure"):
            # A body that can fail: the half-made object is kept, destroyed, or set up and then
            # destroyed, as the row says, before the engine exception is raised.
            failure = row["on_failure"]
            if failure not in ("keep", "destroy", "activate_destroy"):
                fail("constructor", row["name"], "unknown failure handling '%s'" % failure)
            lines.append("  if (!Body_%s(*static_cast<%s*>(created)%s)) {"
                         % (row["name"], cls, "".join(", " + a["name"] for a in row["args"])))
            if failure == "activate_destroy":
                lines.append("    created->CompleteSetup(%d);" % mode)
            if failure != "keep":
                lines.append("    DestroyObjectNow(created);")
            lines.append("    SetPendingBindingException(kBindingRaiseEngine, \"%%s\", \"Creating the %s failed\");"
                         % row["name"].split("_")[0])
            lines.append("    return;")
            lines.append("  }")
        elif step == "body":
            lines.append("  Body_%s(*static_cast<%s*>(created)%s);"
                         % (row["name"], cls, "".join(", " + a["name"] for a in row["args"])))
        else:
            fail("constructor", row["name"], "unknown constructor step '%s'" % step)
    return lines


COUNTING = "ENGINE_BINDING_CALL_COUNTS"


def call_count_lines(row):
    """Counts the row's engine call where the generated code is built to count (the tests)."""
    # A body that checks its own object is engine code from its first line: nothing to count apart.
    if "counter" not in row or row["null"] == "in_body":
        return []
    return ["#ifdef %s" % COUNTING, "  %s.fetch_add(1, std::memory_order_relaxed);" % row["counter"], "#endif"]


def emit_function(row):
    returns, params = native_signature(row)
    name = row["name"]
    inner = ["%s Inner_%s(%s) {" % (returns, name, ", ".join(params))]
    if row["kind"] == "constructor":
        argument_conversions(row, inner)
        inner += call_count_lines(row)
        inner += constructor_lines(row)
    elif row["kind"] == "result_slot":
        # Every way out of the checks and the body leaves its answer (null on a raise) in the slot.
        inner.append("  ManagedObject* const result = [&]() -> ManagedObject* {")
        steps = []
        pre_steps(row, steps)
        inner += ["  " + line if not line.startswith("#") else line
                  for line in steps + call_count_lines(row) + body_lines(row)]
        inner.append("  }();")
        inner.append("  slotEnd[-1] = result;")
        inner.append("  return result;")
    else:
        pre_steps(row, inner)
        inner += call_count_lines(row)
        inner += body_lines(row)
    inner.append("}")
    outer = ["%s %s(%s) {" % (returns, name, ", ".join(params))]
    args = call_arguments(params)
    if returns == "void":
        outer.append("  Inner_%s(%s);" % (name, args))
        outer.append("  RaisePendingBindingException();")
    else:
        outer.append("  %s const returned = Inner_%s(%s);" % (returns, name, args))
        outer.append("  RaisePendingBindingException();")
        outer.append("  return returned;")
    outer.append("}")
    return ["// %s" % row["managed"], "[[gnu::noinline]] " + inner[0]] + inner[1:] + [""] + outer + [""]


def registration_groups(tables):
    groups = {}
    for table in tables:
        # A block whose tables are empty still has its registration function, which registers nothing.
        if not table["bindings"] and table.get("registration"):
            groups.setdefault(table["registration"], {"table": table, "rows": []})
        for row in table["bindings"]:
            groups.setdefault(row["registration"], {"table": table, "rows": []})["rows"].append(row)
    return groups


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as stream:
            if stream.read() == text:
                return
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)


def emit_cpp(tables, library, core, header_name):
    own = [t for t in tables if t.get("library") == library]
    includes = {"scripting/bindings/binding_frame.h", "scripting/bindings/binding_call_counts.h"}
    for table in own:
        includes.update(table["includes"])
    if core is not None:
        includes.update(core[2])
        includes.add("scripting/bindings/managed_record_layouts.h")
    groups = registration_groups(own)
    header = ["// Generated by tools/bindings/generate_bindings.py from the binding tables; do not edit.",
              "// The registration functions of the %s library's binding blocks and the hand-written bodies" % library,
              "// their custom rows call.", "#pragma once", ""]
    header += ['#include "%s"' % inc for inc in sorted(includes)]
    header.append("")
    forward = set()
    for table in own:
        for row in table["bindings"]:
            for typ in [row.get("class")] + [a["type"] for a in row["args"]] + [row["result"]["type"]]:
                if typ and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", typ) and typ not in RECORDS and typ not in (
                        "EngineObject", "Object"):
                    pass
    for name, group in groups.items():
        header.append("void %s();" % name)
    header.append("")
    for table in own:
        for row in table["bindings"]:
            if row["body_kind"] == "custom":
                header.append(custom_declaration(row))
    cpp = ["// Generated by tools/bindings/generate_bindings.py from the binding tables; do not edit.",
           '#include "%s"' % header_name, "", "#include <cstring>", ""]
    cpp += ['#include "%s"' % inc for inc in sorted(includes)]
    cpp += ["", "namespace {", ""]
    # One engine-call counter per row, by registration table, where the code is built to count.
    cpp.append("#ifdef %s" % COUNTING)
    for name, group in groups.items():
        cpp.append("std::atomic<uint32_t> gCalls_%s[%d];" % (name, max(1, len(group["rows"]))))
        for index, row in enumerate(group["rows"]):
            row["counter"] = "gCalls_%s[%d]" % (name, index)
    cpp += ["#endif", ""]
    for table in own:
        for row in table["bindings"]:
            cpp += emit_function(row)
    for name, group in groups.items():
        rows = group["rows"]
        cpp.append("const char* const kNames_%s[] = {" % name)
        cpp += ["    %s," % json.dumps(r["managed"]) for r in rows]
        cpp += ["    nullptr,", "};"]
        cpp.append("const void* const kFunctions_%s[] = {" % name)
        cpp += ["    reinterpret_cast<const void*>(&%s)," % r["name"] for r in rows]
        cpp += ["    nullptr,", "};", ""]
    cpp += ["}  // namespace", ""]
    for name, group in groups.items():
        registrar = "RegisterModuleBindingTable" if group["table"]["registrar"] == "module" else "RegisterBindingTable"
        after = group["table"].get("after_registration")
        cpp.append("void %s() {" % name)
        cpp.append("  %s(kNames_%s, kFunctions_%s);" % (registrar, name, name))
        cpp += ["#ifdef %s" % COUNTING, "  RegisterBindingCallCounts(kNames_%s, gCalls_%s);" % (name, name), "#endif"]
        if after and name == group["table"].get("registration"):
            # What the block installs with its bindings (a notifier, say).
            cpp.append("  %s;" % after)
        cpp.append("}")
    cpp.append("")
    if core is not None:
        rows = core[1]
        cpp.append("const BindingRegistrationRoutine kCoreBindingRegistrationRoutines[kCoreBindingRegistrationCount] = {")
        for entry in rows:
            cpp.append("    %s," % (entry if entry else "nullptr"))
        cpp += ["};", ""]
        cpp += emit_layout_table()
        cpp.append("const char* const kCoreBindingRegistrationNames[kCoreBindingRegistrationCount] = {")
        for entry in rows:
            cpp.append("    %s," % (json.dumps(entry) if entry else "nullptr"))
        cpp += ["};", ""]
    return "\n".join(header) + "\n", "\n".join(cpp)


# ---- C# and manifests --------------------------------------------------------------------------


CS_KEYWORDS = {"out", "ref", "in", "params", "object", "string", "base", "this", "event", "lock", "fixed", "checked",
               "operator", "internal", "default", "class", "struct", "namespace", "new", "is", "as", "delegate"}


def cs_type(kind_table, kind, typ, cs=None):
    return cs or kind_table[kind][1].replace("{T}", typ or "")


def doc_lines(row):
    """A row's 'doc' as C# comment lines above its declaration."""
    words, lines, line = str(row.get("doc") or "").split(), [], ""
    for word in words:
        if line and len(line) + 1 + len(word) > 96:
            lines.append(line)
            line = word
        else:
            line = (line + " " + word).strip()
    if line:
        lines.append(line)
    return "".join("        // %s\n" % text for text in lines)


ACCESS = {"public": "public ", "internal": "internal ", "protected": "protected ", "private": ""}
INTERNAL_CALL = "[MethodImpl(MethodImplOptions.InternalCall)]"


def managed_member(table, row):
    """The C# signature of one row: access, static, return type, method and parameters."""
    full, method = row["managed"].split("::")
    params = []
    for arg in row["args"]:
        name = "@" + arg["name"] if arg["name"] in CS_KEYWORDS else arg["name"]
        params.append("%s %s" % (cs_type(ARGUMENT_KINDS, arg["kind"], arg["type"], arg.get("cs")), name))
    result = row["result"]
    returns = cs_type(RESULT_KINDS, result["kind"], result["type"], result.get("cs"))
    if result["kind"] == "record":
        params.append("out %s returnValue" % result["type"])
    if row["kind"] == "direct":
        params.insert(0, "%s record" % row.get("record", "System.IntPtr"))
    if row["kind"] == "result_slot":
        params.append("ref System.IntPtr slotEnd")
    access = row.get("access", table.get("access", "public"))
    if access not in ACCESS:
        fail(table["path"], row["name"], "unknown access '%s'" % access)
    static = "" if row["kind"] in ("instance", "handle", "constructor", "result_slot") else "static "
    return full, method, ACCESS[access] + static, returns, params


def emit_managed(tables, records=True):
    classes = {}
    properties = {}
    structs = set()
    for table in tables:
        structs.update(table.get("managed_structs") or [])
        for row in table["bindings"]:
            if row.get("managed_declaration") == "hand":
                continue
            full, method, lead, returns, params = managed_member(table, row)
            space, cls = full.rsplit(".", 1)
            members = classes.setdefault((space, cls), [])
            accessor = method[:4]
            if accessor in ("get_", "set_"):
                # A property's accessors become one extern property, at the place of its first one.
                name = method[4:]
                kind = "get" if accessor == "get_" else "set"
                value = returns if kind == "get" else (params[0].rsplit(" ", 1)[0] if len(params) == 1 else None)
                if value is None or (kind == "get" and params):
                    fail(table["path"], row["name"], "a property accessor takes no argument to get, one to set")
                key = (space, cls, name)
                if key not in properties:
                    properties[key] = {"name": name, "lead": lead, "type": value, "accessors": [], "doc": ""}
                    members.append(properties[key])
                entry = properties[key]
                if entry["type"] != value or entry["lead"] != lead:
                    fail(table["path"], row["name"], "the accessors of %s disagree on its type" % name)
                entry["accessors"].append(kind)
                entry["doc"] = entry["doc"] or doc_lines(row)
                continue
            members.append("%s        %s\n        %sextern %s %s(%s);" % (doc_lines(row), INTERNAL_CALL, lead, returns,
                                                                          method, ", ".join(params)))
    lines = ["// Generated by tools/bindings/generate_bindings.py from the binding tables; do not edit.",
             "using System.Runtime.CompilerServices;", "using System.Runtime.InteropServices;", "using GameEngine;", ""]
    spaces = sorted({space for space, _ in classes} | {"GameEngine"})
    for space in spaces:
        lines.append("namespace %s" % space)
        lines.append("{")
        if space == "GameEngine" and records:
            for name, fields in RECORDS.items():
                lines.append("    [StructLayout(LayoutKind.Sequential%s)]" % (", Pack = 1" if name in PACKED_RECORDS else ""))
                lines.append("    public partial struct %s" % name)
                lines.append("    {")
                for field, typ in fields:
                    lines.append("        public %s %s;" % (typ, field))
                lines.append("    }")
        for (class_space, cls), members in sorted(classes.items()):
            if class_space != space:
                continue
            container = "struct" if "%s.%s" % (space, cls) in structs else "class"
            lines.append("    public partial %s %s" % (container, cls))
            lines.append("    {")
            for member in members:
                if isinstance(member, dict):
                    accessors = " ".join("%s %s;" % (INTERNAL_CALL, kind) for kind in sorted(member["accessors"]))
                    member = "%s        %sextern %s %s { %s }" % (member["doc"], member["lead"], member["type"],
                                                                 member["name"], accessors)
                lines.append(member)
            lines.append("    }")
        lines.append("}")
    return "\n".join(lines) + "\n"


def record_layout(name):
    offset = 0
    fields = []
    for field, typ in RECORDS[name]:
        size = record_layout(typ)["size"] if typ in RECORDS else SCALAR_SIZES[typ]
        fields.append({"name": field, "offset": offset, "size": size})
        offset += size
    return {"size": offset, "fields": fields}


# Native records of the same name must be laid out as the managed ones.
NATIVE_RECORDS = {"Float2", "Float3", "Quat", "FloatRect", "AABB", "SceneHandle"}


def emit_layout_table():
    lines = []
    for name in RECORDS:
        layout = record_layout(name)
        fields = ", ".join('{"%s", %d}' % (f["name"], f["offset"]) for f in layout["fields"])
        lines.append("const ManagedRecordFieldLayout kFields_%s[] = {%s};" % (name, fields))
        if name in NATIVE_RECORDS:
            lines.append("static_assert(sizeof(%s) == %d, \"the native %s is laid out as the managed one\");"
                         % (name, layout["size"], name))
    lines.append("const ManagedRecordLayout kManagedRecordLayouts[] = {")
    for name in RECORDS:
        layout = record_layout(name)
        lines.append('    {"GameEngine", "%s", %d, kFields_%s, %d},' % (name, layout["size"], name, len(layout["fields"])))
    lines += ["};", "const uint32_t kManagedRecordLayoutCount = %d;" % len(RECORDS), ""]
    return lines


def emit_layout_manifest():
    return json.dumps({"records": {"GameEngine." + name: record_layout(name) for name in RECORDS}}, indent=1) + "\n"


def manifest_number(value):
    """A bound or key as a number where it is one (YAML reads 3.4e38 as text), else as written."""
    if isinstance(value, str):
        try:
            return float(value)
        except ValueError:
            return value
    return value


def field_manifest(table, row):
    """What the generic tests read of a field row: the field, which way it goes, its clamp, its
    compare-before-write tolerance and its map, and the row of the other direction."""
    field = row["body"]["field"]
    if isinstance(field, str):
        field = {"path": field}
    setter = row["result"]["kind"] == "void" and len(row["args"]) == 1
    entry = {"path": field["path"], "access": "set" if setter else "get",
             "value": row["args"][0]["kind"] if setter else row["result"]["kind"],
             "degrees": bool(field.get("degrees")), "notify": bool(field.get("notify"))}
    if "clamp" in field:
        entry["clamp"] = [manifest_number(bound) for bound in field["clamp"]]
    if "compare" in field:
        entry["compare"] = manifest_number(field["compare"])
    if "map" in field:
        entry["map"] = [[manifest_number(key), manifest_number(value)] for key, value in field["map"].items()]
        if "map_other" in field:
            entry["map_other"] = manifest_number(field["map_other"])
    # The getter that reads the field back: a row of the same class over the same field, the other way.
    for other in table["bindings"]:
        if other is row or other["body_kind"] != "field" or other.get("class") != row.get("class"):
            continue
        path = other["body"]["field"]
        path = path if isinstance(path, str) else path["path"]
        other_setter = other["result"]["kind"] == "void" and len(other["args"]) == 1
        if path == field["path"] and other_setter != setter:
            entry["other"] = other["managed"].split("::")[1]
            break
    return entry


def emit_binding_manifest(tables, core):
    core_table = core[1] if core is not None else []
    order = []
    groups = {}
    for table in tables:
        for row in table["bindings"]:
            groups.setdefault(row["registration"], []).append(row)
    rows = []
    for table in tables:
        for row in table["bindings"]:
            rows.append({
                "name": row["name"], "managed": row["managed"], "block": table["block"],
                "library": table["library"], "registration": row["registration"], "kind": row["kind"],
                "null": row["null"], "body": row["body_kind"],
                "args": [{"kind": a["kind"], "name": a["name"], "type": a["type"]} for a in row["args"]],
                "result": row["result"], "core": row["registration"] in core_table,
                # The row completes pending work (the particle updates, say) before its store.
                "waits": any(not isinstance(s, str) and "wait" in s for s in row.get("pre") or []),
            })
            if row["body_kind"] == "field":
                rows[-1]["field"] = field_manifest(table, row)
    for entry in core_table:
        if entry:
            order += [r["managed"] for r in groups.get(entry, [])]
    return json.dumps({"core_registration_functions": core_table, "core_registration_order": order,
                       "bindings": rows}, indent=1) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("tables", nargs="+", help="the YAML binding tables (one is the core table)")
    parser.add_argument("--library", help="the library whose C++ to write")
    parser.add_argument("--cpp", help="the C++ file to write")
    parser.add_argument("--header", help="the header to write beside it")
    parser.add_argument("--header-include", help="the include path of that header")
    parser.add_argument("--core", action="store_true", help="also write the core registration table")
    parser.add_argument("--managed", help="the C# file to write")
    parser.add_argument("--no-records", action="store_true", help="leave the value records out of the C#")
    parser.add_argument("--layout-manifest", help="the record layout manifest to write")
    parser.add_argument("--binding-manifest", help="the binding manifest to write")
    options = parser.parse_args(argv)
    try:
        tables = [load_table(path) for path in options.tables]
        check_tables(tables)
        # A manifest of tables without the core table (the tests' own) has no core order.
        has_core = any(t.get("core_table") is not None for t in tables)
        core = core_rows(tables) if (options.core or (options.binding_manifest and has_core)) else None
        tables = [t for t in tables if t.get("core_table") is None]
        if core is not None:
            known = {row["registration"] for t in tables for row in t["bindings"]}
            for index, entry in enumerate(core[1]):
                if entry and entry not in known and not entry.startswith("Register"):
                    fail(core[0], index, "unknown registration function %s" % entry)
        if options.cpp:
            header, cpp = emit_cpp(tables, options.library, core if options.core else None,
                                   options.header_include or os.path.basename(options.header))
            write_if_changed(options.header, header)
            write_if_changed(options.cpp, cpp)
        if options.managed:
            write_if_changed(options.managed, emit_managed(tables, not options.no_records))
        if options.layout_manifest:
            write_if_changed(options.layout_manifest, emit_layout_manifest())
        if options.binding_manifest:
            write_if_changed(options.binding_manifest, emit_binding_manifest(tables, core))
    except TableError as error:
        print("generate_bindings: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
