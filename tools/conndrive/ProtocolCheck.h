#pragma once
// "conndrive protocols APPDIR [--accept-all] NAME...": builds the protocol table from APPDIR's
// "Connection Protocols" folder and prints its entries and the index found for each NAME.
// --accept-all stands in for a digest list that accepts every library, to show what loading
// one would do.

int RunProtocolCheck(int argc, char** argv);
