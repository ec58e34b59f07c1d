// The contraption types built into the program, registered from one list so
// the factory (and with it the "New" menu) keeps the catalogue's order.
#pragma once

// GUI thread, at start-up before other threads run (tests call it too); later
// calls do nothing. "TestGen" comes first, then the input/output types, then
// the library's types. Call this instead of RegisterBuiltinMakers, which it
// calls itself: registering the input/output types first would put them
// before "TestGen".
void RegisterAllContraptionMakers();
