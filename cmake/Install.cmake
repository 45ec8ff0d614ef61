# Install rules (to be filled)
