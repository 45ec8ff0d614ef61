# Empty dependencies file for vornax21_test_support.
# This may be replaced when dependencies are built.
