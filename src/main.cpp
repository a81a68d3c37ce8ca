// Process entry of the agent: everything happens in run().
#include "app/run.h"

int main() { kestova::run(); }
