/*
 * Keeps one fault-injection hook per thread; an empty hook makes ShouldFail always false.
 */
#include "core/IoFault.h"

namespace bexo::iofault {

namespace {
thread_local Hook tHook;
}

void SetHook(Hook hook) { tHook = std::move(hook); }
void ClearHook() { tHook = nullptr; }
bool ShouldFail(Op op) { return tHook && tHook(op); }
Hook CurrentHook() { return tHook; }

}  // namespace bexo::iofault
