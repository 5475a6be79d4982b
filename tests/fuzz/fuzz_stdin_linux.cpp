// Standard input is binary already.
void UseBinaryStandardInput() {}
