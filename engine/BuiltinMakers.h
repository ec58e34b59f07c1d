// The built-in contraption types, registered from one list so that the factory
// (and with it the "New" menu) keeps the catalogue's order whatever the linker
// does with static initialisers.
#pragma once

// GUI thread, at start-up before other threads run (tests call it too).
// Registers each type once; later calls do nothing.
void RegisterBuiltinMakers();
