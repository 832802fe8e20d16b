// ersTestClass0 ... ersTestClass200: the AttrSize entries of 201 classes in
// one library, which tests reach under 201 library names (links to this
// file) to fill the class table.
#include "ers.h"

#define ERS_TEST_CLASS(n) \
  TORVA_API int ersTestClass##n##AttrSize(void) { return 0; }
#define ERS_TEST_TEN_CLASSES(tens)                                                   \
  ERS_TEST_CLASS(tens##0) ERS_TEST_CLASS(tens##1) ERS_TEST_CLASS(tens##2)            \
  ERS_TEST_CLASS(tens##3) ERS_TEST_CLASS(tens##4) ERS_TEST_CLASS(tens##5)            \
  ERS_TEST_CLASS(tens##6) ERS_TEST_CLASS(tens##7) ERS_TEST_CLASS(tens##8)            \
  ERS_TEST_CLASS(tens##9)

ERS_TEST_TEN_CLASSES()
ERS_TEST_TEN_CLASSES(1)
ERS_TEST_TEN_CLASSES(2)
ERS_TEST_TEN_CLASSES(3)
ERS_TEST_TEN_CLASSES(4)
ERS_TEST_TEN_CLASSES(5)
ERS_TEST_TEN_CLASSES(6)
ERS_TEST_TEN_CLASSES(7)
ERS_TEST_TEN_CLASSES(8)
ERS_TEST_TEN_CLASSES(9)
ERS_TEST_TEN_CLASSES(10)
ERS_TEST_TEN_CLASSES(11)
ERS_TEST_TEN_CLASSES(12)
ERS_TEST_TEN_CLASSES(13)
ERS_TEST_TEN_CLASSES(14)
ERS_TEST_TEN_CLASSES(15)
ERS_TEST_TEN_CLASSES(16)
ERS_TEST_TEN_CLASSES(17)
ERS_TEST_TEN_CLASSES(18)
ERS_TEST_TEN_CLASSES(19)
ERS_TEST_CLASS(200)
