# Empty dependencies file for vornax21_module.
# This may be replaced when dependencies are built.
