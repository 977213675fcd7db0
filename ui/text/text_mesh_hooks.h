// Who hears that glyph atlases changed: the text-mesh cache is cleared and every world text rebuilds
// its mesh. Their owners install the hooks when they start; until then nothing needs telling.
#pragma once

using TextMeshHook = void (*)();

// Null removes the hook.
void SetTextMeshCacheClearHook(TextMeshHook hook);
void SetWorldTextRebuildHook(TextMeshHook hook);

// The font module's managed class cache: the managed method that hears of a rebuilt atlas (a static
// method taking the font's managed object). The script bindings set it once the managed classes are
// found; null until then.
struct ManagedMethod;
void SetFontAtlasRebuiltMethod(ManagedMethod* method);
ManagedMethod* GetFontAtlasRebuiltMethod();
