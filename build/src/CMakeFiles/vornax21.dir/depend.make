# Empty dependencies file for vornax21.
# This may be replaced when dependencies are built.
