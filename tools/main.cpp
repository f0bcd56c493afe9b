/*
 * Passes the command line on and exits with the status returned.
 */
#include "data_struct_expand.h"

int main(int argc, char** argv) {
  return data_struct_expand_main(argc, argv);
}
